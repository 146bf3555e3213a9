// `cds-host adapters`: the SocketCAN interfaces with state and bit rate, and which of them
// each SocketCAN driver library serves.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "commands/cli_args.h"
#include "commands/commands.h"
#include "plugin_host/adapters_report.h"
#include "socketcan/socketcan_config.h"

namespace host {
namespace {

constexpr const char* kHelp =
    "usage: cds-host adapters\n"
    "\n"
    "Lists the SocketCAN interfaces with their state and bit rate, and which interface\n"
    "each SocketCAN driver library serves (set by the INI file CDS_SOCKETCAN_CONFIG names).\n";

// The libraries are built beside the program: bin/cds-host, drivers/socketcan/.
std::string socketCanDriverDir() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const std::filesystem::path dir = self.parent_path().parent_path() / "drivers" / "socketcan";
    return std::filesystem::exists(dir / "Pcan_pcc.so", error) ? dir.string() : std::string();
}

}  // namespace

int runAdapters(const std::vector<std::string>& args) {
    const CliArgs cli(args, {}, {});
    if (cli.wantsHelp()) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (!cli.positional().empty()) {
        throw UsageError("adapters takes no arguments");
    }
    const auto system = cansim::socketcan::makeKernelCanSystem();
    AdaptersView view;
    for (const std::string& name : system->canInterfaces()) {
        cansim::socketcan::LinkInfo link;
        if (system->queryLink(name, link) == 0) {
            view.interfaces.push_back(link);
        }
    }
    const char* config = std::getenv(cansim::socketcan::kConfigVariable);
    view.configPath = config != nullptr ? config : "";
    view.driverDir = socketCanDriverDir();
    std::fputs(adaptersReport(view).c_str(), stdout);
    return kExitOk;
}

}  // namespace host
