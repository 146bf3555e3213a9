#include "socketcan/socketcan_config.h"

#include <cstdlib>

#include "traffic/sim_config.h"

namespace cansim::socketcan {

InterfaceChoice interfaceFor(std::string_view library, bool secondChannel,
                             const std::string& configPath) {
    InterfaceChoice choice{secondChannel ? "can1" : "can0", {}};
    if (configPath.empty()) {
        return choice;
    }
    SimConfig config;
    std::string error;
    if (!loadConfigFile(configPath, config, error)) {
        choice.error = error;
        return choice;
    }
    // The shared grammar also knows traffic sources and routing, which mean nothing here.
    if (config.source.kind != SourceKind::kNone || !config.map.empty() ||
        config.vectorChannels.has_value()) {
        choice.error = configPath + ": only [<library>] sections with interface = <name> apply";
        return choice;
    }
    if (const auto own = config.interfaceOf(library)) {
        choice.interfaceName = *own;
    }
    return choice;
}

InterfaceChoice interfaceFromEnvironment(std::string_view library, bool secondChannel) {
    const char* path = std::getenv(kConfigVariable);
    return interfaceFor(library, secondChannel, path != nullptr ? path : "");
}

}  // namespace cansim::socketcan
