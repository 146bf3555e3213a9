// `cds-host record`: one acquisition of the CAN data source into a new session file,
// with a status line every second and a summary at the end.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "commands/cli_args.h"
#include "commands/commands.h"
#include "log/diagnostic_log.h"
#include "platform/profile.h"
#include "plugin_host/host_object.h"
#include "plugin_host/interrupt.h"
#include "plugin_host/log_excerpt.h"
#include "plugin_host/plugin_loader.h"
#include "plugin_host/recorder.h"
#include "plugin_host/start_diagnosis.h"
#include "store/output_path.h"

namespace host {
namespace {

constexpr const char* kHelp =
    "usage: cds-host record --out FILE [--plugin PATH] [--duration SECONDS] [--arm] [--force]\n"
    "\n"
    "Loads the data source plug-in (default: CANDataSource.so beside cds-host), records\n"
    "into a new SQLite session file FILE and prints a status line every second. Stops\n"
    "after --duration, on Ctrl-C, or when the data source ends the session by itself\n"
    "(no data for its time-out, or a failure). --arm arms the data source first and\n"
    "reports the recorder reset at the end. --force replaces an existing FILE: only a\n"
    "regular file that is none of the recording's inputs, and no session another\n"
    "cds-host is still recording into.\n"
    "\n"
    "Environment: CDS_PROFILE (settings file), CDS_DRIVER_PATH (adapter driver\n"
    "libraries), CANSIM_CONFIG (simulated adapters), CDS_HOST_APP_FOLDER (the data\n"
    "source then logs to $CDS_HOST_APP_FOLDER/log/CANDataSource.txt; without it, to\n"
    "$XDG_STATE_HOME/cds/Log/CANDataSource.txt, ~/.local/state/cds/Log/ or\n"
    "$XDG_RUNTIME_DIR/cds/Log/, never a shared folder; with none of them, no log).\n"
    "\n"
    "Exit status 0 when the acquisition ran, 1 when it did not start (the diagnostic\n"
    "log's error lines are printed) or when the session file could not take what came\n"
    "(a full disk: the first error is printed, the recording stops, what was written\n"
    "before stays readable), 2 for a usage error or an --out that must not be replaced.\n";

const char* endText(RecordEnd end) {
    switch (end) {
        case RecordEnd::ArmRefused:
            return "the data source refused to arm";
        case RecordEnd::NotStarted:
            return "the data source did not start";
        case RecordEnd::Duration:
            return "duration reached";
        case RecordEnd::Interrupted:
            return "interrupted";
        case RecordEnd::EndedBySource:
            return "the data source ended the session";
        case RecordEnd::StoreFailed:
            return "the session store failed";
    }
    return "";
}

void printSummary(const std::string& path, const RecordOutcome& o, const FrameLosses& losses,
                  bool armed) {
    const LiveStatus& s = o.status;
    const auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf("\nSession %s\n", path.c_str());
    const bool refused = !o.started && o.end == RecordEnd::EndedBySource;
    std::printf("  ended:    %s after %.1f s\n",
                refused ? "the data source refused to start" : endText(o.end), o.seconds);
    std::printf("  time stamps: %llu\n", n(s.frames));
    std::printf("  samples:  %llu (unreadable %llu, undeclared channel %llu)\n", n(s.store.samples),
                n(s.store.badSamples), n(s.store.unknownChannel));
    std::printf("  events:   %llu\n  laps:     %llu\n  records:  %llu\n", n(s.store.events),
                n(s.store.laps), n(s.store.records));
    std::printf("  backlog:  %s\n", s.pending ? std::to_string(*s.pending).c_str() : "-");
    std::printf("  frames lost to the queue bound: %llu  late on the grid: %llu\n",
                n(losses.lostToQueueBound), n(losses.lateOnGrid));
    std::printf("  not stored, the store's buffer was full: %s\n",
                bufferLossText(s.bufferFull).c_str());
    if (s.refusedCalls != 0) {
        std::printf("  refused host calls (wrong session handle): %llu\n", n(s.refusedCalls));
    }
    if (armed) {
        std::printf("  recorder reset: %s\n", o.recorderReset ? "yes" : "no");
    }
}

// The data source never creates its log folder; the host does, so no line is lost.
std::string prepareLog(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return path;
}

// What the data source and the host read during a recording, which its session file must
// never replace: the plug-in, the settings profile with the files it names, and the log.
InputFiles recordInputs(const std::string& pluginPath, const std::string& logPath) {
    InputFiles inputs;
    inputs.add(pluginPath, "the plug-in");
    inputs.add(platform::profilePath(), "the settings profile");
    inputs.add(platform::getProfileString("CANDataSource", "CSV File Path", 4096),
               "the parameter file");
    inputs.add(platform::getProfileString("CANDataSource", "CAN MSG CSV File", 4096),
               "the start-up message file");
    inputs.add(logPath, "the diagnostic log");
    return inputs;
}

RecordOptions parseOptions(const CliArgs& cli) {
    RecordOptions options;
    options.arm = cli.has("--arm");
    if (const auto duration = cli.value("--duration")) {
        options.duration = std::chrono::duration<double>(parseSeconds(*duration, "--duration"));
    }
    return options;
}

}  // namespace

int runRecord(const std::vector<std::string>& args) {
    const CliArgs cli(args, {"--out", "--plugin", "--duration"}, {"--arm", "--force"});
    if (cli.wantsHelp()) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    const std::optional<std::string> out = cli.value("--out");
    if (!out || !cli.positional().empty()) {
        throw UsageError("record needs --out FILE and takes no other words");
    }
    const RecordOptions options = parseOptions(cli);
    // Before anything is loaded: Ctrl-C, SIGTERM and SIGHUP end the recording through its
    // normal path, which marks the session ended and lets go of its lock.
    installInterruptHandlers();
    const std::string logPath = CTDiagnosticLog::ComputeLogPath();
    const std::string pluginPath = cli.value("--plugin").value_or(defaultPluginPath());
    SessionClaim claim(*out, cli.has("--force"), recordInputs(pluginPath, logPath));
    const LogExcerpt log(prepareLog(logPath));
    claim.clearForRecording();

    // The claim has made room for the file: the store creates it anew.
    HostObject host(SessionFiles{*out, false});
    const auto library = PluginLibrary::load(pluginPath);
    const std::unique_ptr<DataSource> source = library->createDataSource();
    attachHost(*source->get(), host);
    if (!host.sessionOpen()) {
        std::fprintf(stderr, "cds-host record: no session file: %s\n", host.lastError().c_str());
        return kExitFailure;
    }
    std::printf("Recording into %s (plug-in %s)\n", host.sessionPath().c_str(),
                library->path().c_str());
    std::fflush(stdout);

    const RecordOutcome outcome =
        runAcquisition(*source->get(), host, options, interruptFlag(), [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
    printSummary(host.sessionPath(), outcome, frameLosses(log.newLines()), options.arm);
    std::fflush(stdout);
    if (!outcome.started) {
        std::fprintf(stderr, "\ncds-host record: the acquisition did not start.\n");
        for (const std::string& problem : diagnoseRefusedStart(library->path())) {
            std::fprintf(stderr, "cds-host record: %s\n", problem.c_str());
        }
        printLogProblems(log);
        return kExitFailure;
    }
    if (const uint64_t lost = outcome.status.bufferFull.total(); lost != 0) {
        std::fprintf(stderr,
                     "\ncds-host record: the session file could not keep up: %llu calls of the "
                     "data source found the store's buffer full and are not in it.\n",
                     static_cast<unsigned long long>(lost));
    }
    if (host.storeFailed()) {
        std::fprintf(stderr,
                     "\ncds-host record: the session file stopped taking data: %s\n"
                     "The recording stopped there; the summary counts what the file holds.\n",
                     host.firstStoreError().c_str());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace host
