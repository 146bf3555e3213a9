#include "plugin_host/adapters_report.h"

#include "commands/text_table.h"
#include "socketcan/socketcan_config.h"

namespace host {
namespace {

using cansim::socketcan::LinkInfo;

const LinkInfo* findInterface(const AdaptersView& view, const std::string& name) {
    for (const LinkInfo& link : view.interfaces) {
        if (link.name == name) {
            return &link;
        }
    }
    return nullptr;
}

std::string interfacesTable(const AdaptersView& view) {
    if (view.interfaces.empty()) {
        return "  none (a USB adapter appears when plugged in; virtual ones: "
               "ip link add dev vcan0 type vcan)\n";
    }
    std::vector<TableRow> rows{{"  interface", "state", "controller", "bit/s"}};
    for (const LinkInfo& link : view.interfaces) {
        rows.push_back({"  " + link.name, link.up ? "up" : "down",
                        link.canState.empty() ? "-" : link.canState,
                        link.bitRate ? std::to_string(*link.bitRate) : "virtual"});
    }
    return formatTable(rows, 3);
}

std::string librariesTable(const AdaptersView& view) {
    std::vector<TableRow> rows{{"  library", "interface", ""}};
    std::string errors;
    for (const auto& file : cansim::socketcan::kLibraryFiles) {
        const auto choice =
            cansim::socketcan::interfaceFor(file.name, file.secondChannel, view.configPath);
        if (!choice.error.empty() && errors.empty()) {
            errors = "  the configuration cannot be used: " + choice.error + "\n";
        }
        const LinkInfo* link = findInterface(view, choice.interfaceName);
        const char* note = link == nullptr ? "(no such CAN interface)" : link->up ? "" : "(down)";
        rows.push_back({"  " + std::string(file.name) + ".so", choice.interfaceName, note});
    }
    return formatTable(rows, 3) + errors;
}

}  // namespace

std::string adaptersReport(const AdaptersView& view) {
    std::string text = "SocketCAN interfaces:\n" + interfacesTable(view) + "\n";
    text += "SocketCAN driver libraries";
    text += view.driverDir.empty() ? " (not built)" : " in " + view.driverDir;
    text += view.configPath.empty() ? ", default interfaces (CDS_SOCKETCAN_CONFIG not set):\n"
                                    : ", interfaces from " + view.configPath + ":\n";
    text += librariesTable(view);
    if (!view.driverDir.empty()) {
        text += "\nRecord through them with: CDS_DRIVER_PATH=" + view.driverDir +
                " cds-host record --out FILE\n";
    }
    return text;
}

}  // namespace host
