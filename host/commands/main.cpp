// cds-host: records what the CAN data source streams into a session file, inspects and
// exports sessions, and edits the data source's settings.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "commands/cli_args.h"
#include "commands/commands.h"
#include "plugin_host/config_gui_launcher.h"
#include "plugin_host/interrupt.h"
#include "store/output_path.h"

namespace {

constexpr const char* kUsage =
    "usage: cds-host <command> [options]\n"
    "\n"
    "commands:\n"
    "  record --out FILE [--plugin PATH] [--duration SECONDS] [--arm] [--force]\n"
    "                      record an acquisition into a new session file\n"
    "  replay TRACE --dbc A.dbc[,B.dbc] --out FILE [--family pcan|vector] [--speed N]\n"
    "  replay TRACE --params CSV --out FILE [--family pcan|vector] [--speed N]\n"
    "                      decode a CAN trace (candump, ASC, TRC) through the data source\n"
    "  import-dbc BUS0.dbc [BUS1.dbc ...] [--trace LOG] [--bus-names A,B] [--rate MS]\n"
    "                      > params.csv\n"
    "                      a parameter CSV from DBC files, one bus per file\n"
    "  inspect FILE        channels with sample counts and value ranges\n"
    "  export FILE --csv DIR [--channels a,b] [--from S] [--to S] [--utc]\n"
    "  export FILE --wide TABLE.csv [--hold] [--channels a,b] [--from S] [--to S] [--utc]\n"
    "                      one CSV per channel (plus events.csv and laps.csv), or one table\n"
    "  plot FILE --channels a,b --png OUT.png [--from S] [--to S] [--size WxH]\n"
    "                      channels against time as a PNG image\n"
    "  config show | config set KEY VALUE | config gui [--plugin PATH]\n"
    "                      the data source's settings\n"
    "  adapters            SocketCAN interfaces and the driver libraries serving them\n"
    "\n"
    "Run 'cds-host <command> --help' for a command's details, and --version (with or\n"
    "without a command) for the version.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return host::kExitUsage;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    // Every command answers --version the same way, before its own checks.
    if (command == "--version" || std::find(args.begin(), args.end(), "--version") != args.end()) {
        std::printf("cds-host %s\n", CDS_VERSION);
        return host::kExitOk;
    }
    host::ignoreFileSizeLimitSignal();
    try {
        if (command == "record") {
            const int status = host::runRecord(args);
            // The session file is closed and the data source released by now. A thread
            // that the stop sequence abandoned may still be inside an adapter driver;
            // the libraries' exit-time destructors would pull its state from under it,
            // so the process ends without running them.
            std::fflush(nullptr);
            std::_Exit(status);
        }
        if (command == "replay") {
            return host::runReplay(args);
        }
        if (command == "import-dbc") {
            return host::runImportDbc(args);
        }
        if (command == "plot") {
            return host::runPlot(args);
        }
        if (command == "inspect") {
            return host::runInspect(args);
        }
        if (command == "export") {
            return host::runExport(args);
        }
        if (command == "adapters") {
            return host::runAdapters(args);
        }
        if (command == "config") {
            return host::runConfig(args, host::launchConfigGui);
        }
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(kUsage, stdout);
            return host::kExitOk;
        }
        std::fprintf(stderr, "cds-host: unknown command '%s'\n\n%s", command.c_str(), kUsage);
        return host::kExitUsage;
    } catch (const host::OutputRefused& error) {
        std::fprintf(stderr, "cds-host %s: %s\n", command.c_str(), error.what());
        return host::kExitUsage;
    } catch (const host::UsageError& error) {
        std::fprintf(stderr, "cds-host %s: %s (see 'cds-host %s --help')\n", command.c_str(),
                     error.what(), command.c_str());
        return host::kExitUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cds-host %s: %s\n", command.c_str(), error.what());
        return host::kExitFailure;
    }
}
