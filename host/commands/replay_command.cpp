// `cds-host replay`: records a CAN trace through the real data source and the simulated
// drivers, set up privately for this one run, and prints what became of every frame.
#include <cstdio>
#include <filesystem>

#include "commands/cli_args.h"
#include "commands/commands.h"
#include "dbc/dbc_import.h"
#include "dbc/warning_summary.h"
#include "plugin_host/host_object.h"
#include "plugin_host/interrupt.h"
#include "plugin_host/log_excerpt.h"
#include "plugin_host/plugin_loader.h"
#include "plugin_host/recorder.h"
#include "replay/replay_monitor.h"
#include "replay/replay_rig.h"
#include "replay/replay_setup.h"
#include "replay/replay_summary.h"
#include "replay/replay_tap.h"
#include "replay/trace_survey.h"
#include "store/output_path.h"
#include "store/trace_origin.h"

namespace host {
namespace {

constexpr const char* kHelp =
    "usage: cds-host replay TRACE --dbc A.dbc[,B.dbc] --out FILE [options]\n"
    "       cds-host replay TRACE --params CSV --out FILE [options]\n"
    "options: [--family pcan|vector] [--bus-names A,B] [--rate MS] [--speed N]\n"
    "         [--map can0=0,can1=1] [--drivers DIR] [--plugin PATH] [--force] [--verbose]\n"
    "\n"
    "Records the CAN trace TRACE (candump log, Vector ASC, PCAN-View TRC) through the data\n"
    "source plug-in into a new session file FILE, decoding the signals of DBC files or of a\n"
    "parameter file CSV. The simulated adapter drivers and a private settings profile are\n"
    "set up for this run only; your own settings, log and CANSIM_CONFIG are not touched.\n"
    "\n"
    "  --dbc FILES           DBC files, one bus each, turned into a parameter file as\n"
    "                        import-dbc --trace does (with --bus-names, --rate, --family):\n"
    "                        a message without GenMsgCycleTime gets the period its frames\n"
    "                        show in the trace, a multiplexed signal that of its mux page\n"
    "  --family pcan|vector  the adapter family to simulate (default pcan)\n"
    "  --speed N             pace the trace in real time, N times faster (1..1000); by\n"
    "                        default frames go as fast as the data source takes them,\n"
    "                        without losing one (--max says the same)\n"
    "  --map IF=BUS,...      which trace interface feeds which bus (default: each interface\n"
    "                        the bus whose identifiers its frames carry)\n"
    "  --drivers DIR         the simulated driver libraries (default: first folder of\n"
    "                        CDS_DRIVER_PATH, else drivers/ beside cds-host's folder)\n"
    "  --verbose             every import warning on standard error; otherwise one line\n"
    "                        per kind, and every warning in FILE.warnings.txt\n"
    "\n"
    "  --force               replace an existing FILE: only a regular file that is none\n"
    "                        of the replay's inputs, and no session another cds-host is\n"
    "                        still recording into\n"
    "\n"
    "The whole trace is replayed: the data source's no-data time-out is set above the\n"
    "trace's longest pause, and the replay ends right after the last frame, or on Ctrl-C.\n"
    "A session whose start the data source refused leaves no file behind.\n"
    "Exit status 0 when the whole trace was replayed and decoded samples were stored; 1 when\n"
    "the replay did not start, ended before the trace's end (the frames never replayed\n"
    "count as lost; a session file that stopped taking data, a full disk, ends it there),\n"
    "stored no decoded sample, or left frames that carry parameters unfed (the summary\n"
    "names the --map that would feed them); 2 for a usage error or an --out that must not\n"
    "be replaced; 130 when interrupted before the replay began.\n";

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
    if (const auto speed = cli.value("--speed")) {
        if (cli.has("--max")) {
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
std::string progressLine(const TraceSurvey& trace, const ReplayProgress& now,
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

void removeSessionFile(const std::string& path) {
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::remove(path + suffix, ignored);
    }
}

// Why a replay ended before the trace's end.
std::string endReason(const RecordOutcome& outcome, const HostObject& host, const LogExcerpt& log) {
    switch (outcome.end) {
        case RecordEnd::Interrupted:
            return "interrupted (Ctrl-C or SIGTERM)";
        case RecordEnd::StoreFailed:
            return "the session file stopped taking data: " + host.firstStoreError();
        case RecordEnd::EndedBySource: {
            const std::vector<std::string> lines = problemLines(log.newLines(), 1);
            return "the data source ended the session" +
                   (lines.empty() ? std::string() : ": " + lines.back());
        }
        default:
            return "the acquisition ended";
    }
}

// The session claim has made room for the file: the store creates it anew.
ReplayResult record(const CliArgs& cli, const std::string& out, ReplayRig& rig,
                    const TraceSurvey& trace, const ReplaySetup& setup, const LogExcerpt& log) {
    ReplayResult result;
    HostObject host(SessionFiles{out, false});
    ReplayTap tap(host);
    const auto library = PluginLibrary::load(cli.value("--plugin").value_or(defaultPluginPath()));
    const std::unique_ptr<DataSource> source = library->createDataSource();
    attachHost(*source->get(), host, &tap);
    if (!host.sessionOpen()) {
        throw std::runtime_error("no session file: " + host.lastError());
    }
    result.sessionPath = host.sessionPath();
    std::printf("Replaying into %s\n", result.sessionPath.c_str());
    std::fflush(stdout);

    RecordOptions options;
    ReplayProgress before;
    {
        const ReplayMonitor monitor(tap, host, rig, setup.decoded, !cli.value("--speed"));
        result.outcome = runAcquisition(
            *source->get(), host, options, monitor.endFlag(), [&](const std::string& line) {
                const ReplayProgress now = rig.progress();
                std::printf("%s  |%s\n", progressLine(trace, now, before, 1.0).c_str(),
                            line.substr(line.find("  ")).c_str());
                std::fflush(stdout);
                before = now;
            });
        result.traceOver = monitor.traceOver();
    }
    result.progress = rig.progress();
    result.drivers = rig.totals();
    result.samplesStored = tap.firstSampleTime() != 0;
    if (host.storeFailed()) {
        // Whatever came after the failed write is not in the file, even at the trace's end.
        result.traceOver = false;
        result.endReason = "the session file stopped taking data: " + host.firstStoreError();
    } else if (!result.traceOver) {
        result.endReason = endReason(result.outcome, host, log);
    }
    if (trace.startUtcNs && result.outcome.started && result.samplesStored) {
        writeTraceOrigin(result.sessionPath,
                         {*trace.startUtcNs,
                          static_cast<int64_t>(tap.firstSampleTime() - setup.decoded.firstOffsetNs),
                          std::filesystem::path(trace.path).filename().string()});
    }
    return result;
}

// One line per kind on standard error (every warning with --verbose); the whole list goes
// beside the session once its path is known.
void showWarnings(const std::vector<std::string>& warnings, bool verbose) {
    if (verbose) {
        for (const std::string& warning : warnings) {
            std::fprintf(stderr, "warning: %s\n", warning.c_str());
        }
    } else {
        printWarningKinds(stderr, warnings);
    }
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
                      {"--max", "--force", "--verbose"});
    if (cli.wantsHelp()) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    ReplayPlan plan = parsePlan(cli);
    const auto out = cli.value("--out");
    if (!out) {
        throw UsageError("replay needs --out FILE");
    }
    // From here on Ctrl-C, SIGTERM and SIGHUP end the command through its normal path, so
    // the lock, the scratch folder and the session's end are never left behind; the long
    // reads below look at the flag as they go.
    installInterruptHandlers();
    SessionClaim claim(*out, cli.has("--force"), replayInputs(cli, plan));
    const TraceSurvey trace = surveyTrace(plan.tracePath, &interruptFlag());
    if (trace.interrupted) {
        return reportInterrupted();
    }
    const ReplaySetup setup = prepareReplay(cli, plan, trace);
    if (interruptFlag().load(std::memory_order_relaxed)) {
        return reportInterrupted();
    }
    showWarnings(setup.warnings, cli.has("--verbose"));
    ReplayRig rig(plan);
    const LogExcerpt log(rig.logPath());
    claim.clearForRecording();
    ReplayResult result = record(cli, *out, rig, trace, setup, log);
    if (!result.outcome.started) {
        removeSessionFile(result.sessionPath);
        std::fprintf(stderr,
                     "cds-host replay: the data source did not start; no session file "
                     "was kept.\n");
        printLogProblems(log);
        return kExitFailure;
    }
    if (!setup.warnings.empty() && !cli.has("--verbose")) {
        const std::string file = result.sessionPath + ".warnings.txt";
        result.warningsFile = writeWarnings(file, setup.warnings) ? file : "";
    }
    return printReplaySummary(trace, setup, result, plan.tracePath) ? kExitOk : kExitFailure;
}

}  // namespace host
