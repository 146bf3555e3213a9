// `cds-host replay`: records a CAN trace through the real data source and the simulated
// drivers, set up privately for this one run, and prints what became of every frame.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "cli_args.h"
#include "commands.h"
#include "dbc_import.h"
#include "host_object.h"
#include "interrupt.h"
#include "log_excerpt.h"
#include "output_path.h"
#include "plugin_loader.h"
#include "recorder.h"
#include "replay_rig.h"
#include "sqlite_db.h"
#include "traffic/trace_reader.h"

namespace host {
namespace {

constexpr const char* kHelp =
    "usage: cds-host replay TRACE (--params CSV | --dbc A.dbc[,B.dbc]) --out FILE\n"
    "                       [--family pcan|vector] [--bus-names A,B] [--rate MS]\n"
    "                       [--speed N | --max] [--map can0=0,can1=1] [--drivers DIR]\n"
    "                       [--plugin PATH] [--force]\n"
    "\n"
    "Records the CAN trace TRACE through the data source plug-in into a new session file\n"
    "FILE, decoding the signals of the parameter file CSV. The simulated adapter drivers and\n"
    "a private settings profile are set up for this run only; your own settings, log and\n"
    "CANSIM_CONFIG are not touched.\n"
    "\n"
    "  --dbc FILES           DBC files, one bus each, turned into a parameter file as\n"
    "                        import-dbc does (with --bus-names, --rate, --family)\n"
    "  --family pcan|vector  the adapter family to simulate (default pcan)\n"
    "  --speed N             replay N times faster than the trace (1..1000, default 1);\n"
    "                        time stamps keep the trace's timing\n"
    "  --max                 as fast as the data source takes frames, without losing one\n"
    "  --map IF=CH,...       which trace interface feeds which adapter channel (default:\n"
    "                        the number at the end of the interface name)\n"
    "  --drivers DIR         the simulated driver libraries (default: first folder of\n"
    "                        CDS_DRIVER_PATH, else drivers/ beside cds-host's folder)\n"
    "\n"
    "  --force               replace an existing FILE: only a regular file that is none\n"
    "                        of the replay's inputs, and no session another cds-host is\n"
    "                        still recording into\n"
    "\n"
    "The replay ends one second after the last frame (the data source's no-data time-out)\n"
    "or on Ctrl-C. A session whose start the data source refused leaves no file behind.\n"
    "Exit status 0 when the replay ran, 1 when it did not start or the session file\n"
    "stopped taking data (a full disk: the replay stops there), 2 for a usage error or an\n"
    "--out that must not be replaced, 130 when interrupted before the replay began.\n";

using Clock = std::chrono::steady_clock;

struct TraceFacts {
    std::string format;
    uint64_t frames = 0;
    uint64_t lengthNs = 0;
    uint64_t skippedLines = 0;
    std::string skippedReasons;  // "2 CAN FD frame, 1 error frame"
    std::string backInTime;      // "10 earlier than the frame before"
};

std::string backInTimeText(const cansim::TraceReader& reader) {
    std::string text;
    for (auto reason = cansim::TimeStepBack{}; reason != cansim::TimeStepBack::kCount;
         reason = static_cast<cansim::TimeStepBack>(static_cast<int>(reason) + 1)) {
        if (const uint64_t count = reader.framesBackInTime(reason); count != 0) {
            text += (text.empty() ? "" : ", ") + std::to_string(count) + " " +
                    cansim::timeStepBackName(reason);
        }
    }
    return text;
}

// Null when Ctrl-C came before the end of the trace.
std::optional<TraceFacts> scanTrace(const std::string& path) {
    std::string error;
    auto reader = cansim::TraceReader::open(path, error);
    if (!reader) {
        throw std::runtime_error(error);
    }
    reader->stopWhen(interruptFlag());
    TraceFacts facts;
    cansim::SourceFrame frame;
    while (reader->next(frame)) {
        ++facts.frames;
        facts.lengthNs = frame.offsetNs;
    }
    if (reader->stopped()) {
        return std::nullopt;
    }
    facts.backInTime = backInTimeText(*reader);
    facts.format = reader->formatName();
    facts.skippedLines = reader->skippedLines();
    for (auto reason = cansim::SkipReason{}; reason != cansim::SkipReason::kCount;
         reason = static_cast<cansim::SkipReason>(static_cast<int>(reason) + 1)) {
        if (const uint64_t count = reader->skippedLines(reason); count != 0) {
            facts.skippedReasons += (facts.skippedReasons.empty() ? "" : ", ") +
                                    std::to_string(count) + " " + cansim::skipReasonName(reason);
        }
    }
    return facts;
}

std::vector<std::pair<std::string, uint32_t>> parseMap(const std::string& text) {
    std::vector<std::pair<std::string, uint32_t>> map;
    for (const std::string& entry : splitList(text)) {
        const size_t equals = entry.find('=');
        const std::string channel = equals == std::string::npos ? "" : entry.substr(equals + 1);
        if (equals == 0 || channel.empty() || channel.size() > 2 ||
            channel.find_first_not_of("0123456789") != std::string::npos) {
            throw UsageError("--map takes INTERFACE=CHANNEL pairs such as can0=0,can1=1, not '" +
                             entry + "'");
        }
        map.emplace_back(entry.substr(0, equals), static_cast<uint32_t>(std::stoul(channel)));
    }
    return map;
}

ReplayPlan parsePlan(const CliArgs& cli) {
    ReplayPlan plan;
    if (cli.positional().size() != 1) {
        throw UsageError("replay needs exactly one TRACE");
    }
    plan.tracePath = cli.positional()[0];
    const auto params = cli.value("--params");
    const auto dbc = cli.value("--dbc");
    if (params.has_value() == dbc.has_value()) {
        throw UsageError("replay needs either --params CSV or --dbc DBC files");
    }
    if (params) {
        plan.paramsPath = *params;
    }
    const std::string family = cli.value("--family").value_or("pcan");
    if (family != "pcan" && family != "vector") {
        throw UsageError("--family is pcan or vector, not '" + family + "'");
    }
    plan.family = family == "vector" ? CardFamily::Vector : CardFamily::Pcan;
    plan.max = cli.has("--max");
    if (const auto speed = cli.value("--speed")) {
        if (plan.max) {
            throw UsageError("--speed and --max exclude each other");
        }
        const bool digits = !speed->empty() && speed->size() <= 4 &&
                            speed->find_first_not_of("0123456789") == std::string::npos;
        const unsigned long factor = digits ? std::stoul(*speed) : 0;
        if (factor < 1 || factor > 1000) {
            throw UsageError("--speed takes a whole factor 1..1000, not '" + *speed + "'");
        }
        plan.speed = static_cast<uint32_t>(factor);
    }
    if (const auto map = cli.value("--map")) {
        plan.map = parseMap(*map);
    }
    plan.driverDir = cli.value("--drivers").value_or(defaultDriverDir());
    return plan;
}

std::string seconds(uint64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ns) / 1e9);
    return text;
}

// "trace 12.3 s of 65.0 s (19%)  23456 frames/s  ETA 3 s" from two progress snapshots.
std::string progressLine(const TraceFacts& trace, const ReplayProgress& now,
                         const ReplayProgress& before, double intervalSeconds) {
    const double rate = static_cast<double>(now.framesSent - before.framesSent) / intervalSeconds;
    const double percent =
        trace.frames == 0 ? 100.0 : 100.0 * static_cast<double>(now.framesSent) / trace.frames;
    std::string eta = "-";
    if (rate > 0.0 && now.framesSent <= trace.frames) {
        eta = std::to_string(static_cast<long long>(
                  static_cast<double>(trace.frames - now.framesSent) / rate)) +
              " s";
    }
    char line[160];
    std::snprintf(line, sizeof line, "trace %s of %s (%.0f%%)  %.0f frames/s  ETA %s",
                  seconds(now.lastOffsetNs).c_str(), seconds(trace.lengthNs).c_str(), percent, rate,
                  eta.c_str());
    return line;
}

// Acknowledges the frames the data source has consumed, from the time stamps of the samples
// the host has stored: host time minus the first sample's host time is the trace offset
// reached past the first decoded frame, which is never less than what was really consumed
// before it. Runs beside the record loop so that acknowledgements keep pace with decoding.
class FlowAcknowledger {
  public:
    FlowAcknowledger(const HostObject& host, ReplayRig& rig)
        : m_thread([this, &host, &rig] { run(host, rig); }) {}
    ~FlowAcknowledger() {
        m_stop.store(true, std::memory_order_relaxed);
        m_thread.join();
    }

  private:
    void run(const HostObject& host, ReplayRig& rig) {
        while (!m_stop.load(std::memory_order_relaxed)) {
            const uint64_t first = host.firstDataTime();
            const uint64_t latest = host.latestDataTime();
            if (first != 0 && latest >= first) {
                rig.acknowledge(latest - first);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What the replay reads, which its session file must never replace.
InputFiles replayInputs(const CliArgs& cli, const ReplayPlan& plan) {
    InputFiles inputs;
    inputs.add(plan.tracePath, "the trace");
    if (!plan.paramsPath.empty()) {
        inputs.add(plan.paramsPath, "the parameter file");
    }
    if (const auto dbc = cli.value("--dbc")) {
        for (const std::string& file : splitList(*dbc)) {
            inputs.add(file, "a DBC file");
        }
    }
    inputs.add(cli.value("--plugin").value_or(defaultPluginPath()), "the plug-in");
    return inputs;
}

uint64_t countRows(const std::string& path, const char* sql) {
    Database db(path, Database::Mode::ReadOnly);
    Statement statement = db.prepare(sql);
    return statement.step() ? static_cast<uint64_t>(statement.columnInt(0)) : 0;
}

void removeSessionFile(const std::string& path) {
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::remove(path + suffix, ignored);
    }
}

struct ReplayResult {
    RecordOutcome outcome;
    std::string sessionPath;
    ReplayProgress progress;
    DriverTotals drivers;
    std::string storeError;  // the write the session file refused; empty when none
};

// The session claim has made room for the file: the store creates it anew.
ReplayResult record(const CliArgs& cli, const std::string& out, ReplayRig& rig,
                    const TraceFacts& trace) {
    ReplayResult result;
    HostObject host(SessionFiles{out, false});
    const auto library = PluginLibrary::load(cli.value("--plugin").value_or(defaultPluginPath()));
    const std::unique_ptr<DataSource> source = library->createDataSource();
    attachHost(*source->get(), host);
    if (!host.sessionOpen()) {
        throw std::runtime_error("no session file: " + host.lastError());
    }
    result.sessionPath = host.sessionPath();
    std::printf("Replaying into %s\n", result.sessionPath.c_str());
    std::fflush(stdout);

    RecordOptions options;
    ReplayProgress before;
    const FlowAcknowledger acknowledger(host, rig);
    result.outcome = runAcquisition(
        *source->get(), host, options, interruptFlag(), [&](const std::string& line) {
            const ReplayProgress now = rig.progress();
            std::printf("%s  |%s\n", progressLine(trace, now, before, 1.0).c_str(),
                        line.substr(line.find("  ")).c_str());
            std::fflush(stdout);
            before = now;
        });
    result.progress = rig.progress();
    result.drivers = rig.totals();
    if (host.storeFailed()) {
        result.storeError = host.firstStoreError();
    }
    return result;
}

void printSummary(const TraceFacts& trace, const ReplayResult& r, const std::string& traceName) {
    const auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    const LiveStatus& s = r.outcome.status;
    std::printf("\nReplay of %s (%s): %llu frames over %s, %llu lines skipped%s\n",
                traceName.c_str(), trace.format.c_str(), n(trace.frames),
                seconds(trace.lengthNs).c_str(), n(trace.skippedLines),
                trace.skippedReasons.empty() ? "" : (" (" + trace.skippedReasons + ")").c_str());
    if (!trace.backInTime.empty()) {
        std::printf("  time stamps: %s (each replayed at the time before it)\n",
                    trace.backInTime.c_str());
    }
    std::printf("  session:     %s\n", r.sessionPath.c_str());
    std::printf("  ran:         %.1f s, trace replayed to %s%s\n", r.outcome.seconds,
                seconds(r.progress.lastOffsetNs).c_str(),
                r.storeError.empty() ? "" : ", stopped: the session file stopped taking data");
    // Each PCAN channel's library reads the whole trace and passes over the other's frames,
    // so what no channel took is what the trace had beyond all deliveries.
    const uint64_t fedNowhere =
        r.progress.framesSent > r.drivers.queued ? r.progress.framesSent - r.drivers.queued : 0;
    std::printf("  drivers:     %llu frames delivered, %llu lost, %llu fed no channel\n",
                n(r.drivers.queued), n(r.drivers.dropped), n(fedNowhere));
    if (r.progress.stallReleases != 0) {
        std::printf("  flow:        %llu waits for acknowledgement timed out\n",
                    n(r.progress.stallReleases));
    }
    const uint64_t overflows =
        countRows(r.sessionPath, "SELECT count(*) FROM events WHERE code = 9");
    std::printf("  data source: %llu queue overflows, late frames %s, last backlog %s\n",
                n(overflows), s.dropped ? std::to_string(*s.dropped).c_str() : "0",
                s.pending ? std::to_string(*s.pending).c_str() : "-");
    std::printf("  stored:      %llu samples at %llu time stamps, %llu events\n",
                n(s.store.samples), n(s.frames), n(s.store.events));
    std::printf("  not stored, the store's buffer was full: %s\n",
                bufferLossText(s.bufferFull).c_str());
}

int reportInterrupted() {
    std::fprintf(stderr,
                 "cds-host replay: interrupted before the replay began; nothing was "
                 "written.\n");
    return kExitInterrupted;
}

}  // namespace

int runReplay(const std::vector<std::string>& args) {
    const CliArgs cli(args,
                      {"--params", "--dbc", "--bus-names", "--rate", "--out", "--family", "--speed",
                       "--map", "--drivers", "--plugin"},
                      {"--max", "--force"});
    if (cli.wantsHelp()) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    ReplayPlan plan = parsePlan(cli);
    const auto out = cli.value("--out");
    if (!out) {
        throw UsageError("replay needs --out FILE");
    }
    // DBC files are read before anything is claimed: Ctrl-C still ends the program at
    // once there, with nothing to leave behind.
    if (const auto dbc = cli.value("--dbc")) {
        const DbcImportRequest request = dbcImportRequest(cli, splitList(*dbc));
        const DbcImport imported = importDbcFiles(request);
        for (const std::string& warning : imported.warnings) {
            std::fprintf(stderr, "warning: %s\n", warning.c_str());
        }
        plan.paramsText = imported.csv;
        plan.busCount = static_cast<unsigned>(request.files.size());
    }
    // From here on Ctrl-C, SIGTERM and SIGHUP end the command through its normal path, so
    // the lock, the scratch folder and the session's end are never left behind; the long
    // reads below look at the flag as they go.
    installInterruptHandlers();
    SessionClaim claim(*out, cli.has("--force"), replayInputs(cli, plan));
    if (plan.paramsText.empty()) {
        plan.busCount = countBuses(plan.paramsPath, interruptFlag());
    }
    if (interruptFlag().load(std::memory_order_relaxed)) {
        return reportInterrupted();
    }
    if (plan.busCount == 0) {
        // The data source offers only the buses its "Bus" rows name for the adapter
        // channels, and would refuse with a message about the channel choice.
        throw std::runtime_error("parameter file " + plan.paramsPath +
                                 " has no Bus row; the data source needs one per bus");
    }
    const std::optional<TraceFacts> trace = scanTrace(plan.tracePath);
    if (!trace || interruptFlag().load(std::memory_order_relaxed)) {
        return reportInterrupted();
    }
    ReplayRig rig(plan);
    const LogExcerpt log(rig.logPath());
    claim.clearForRecording();
    const ReplayResult result = record(cli, *out, rig, *trace);
    if (!result.outcome.started) {
        removeSessionFile(result.sessionPath);
        std::fprintf(stderr,
                     "cds-host replay: the data source did not start; no session file "
                     "was kept.\n");
        printLogProblems(log);
        return kExitFailure;
    }
    printSummary(*trace, result, plan.tracePath);
    std::fflush(stdout);
    if (!result.storeError.empty()) {
        std::fprintf(stderr,
                     "\ncds-host replay: the session file stopped taking data: %s\n"
                     "The replay stopped there; the summary counts what the file holds.\n",
                     result.storeError.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace host
