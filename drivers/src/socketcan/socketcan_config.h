// Which SocketCAN interface a driver library file serves. The INI file named by
// CDS_SOCKETCAN_CONFIG has the grammar of the simulated drivers' file, with only the
// library sections:
//
//   [Pcan_pcc]
//   interface = can0
//   [Pcan_2pcc]
//   interface = can1
//
// Without a file, or without a section for the library, the libraries with the CAN_ names
// serve can0 and those with the CAN2_ names can1.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace cansim::socketcan {

constexpr const char* kConfigVariable = "CDS_SOCKETCAN_CONFIG";

struct LibraryFile {
    std::string_view name;
    bool secondChannel;  // exports the CAN2_ names
};
constexpr std::array<LibraryFile, 5> kLibraryFiles = {{{"PCAN_USB", false},
                                                       {"Pcan_pcc", false},
                                                       {"Pcan_pci", false},
                                                       {"Pcan_2pcc", true},
                                                       {"Pcan_2pci", true}}};

struct InterfaceChoice {
    std::string interfaceName;
    std::string error;  // set when the configuration file could not be used
};

// For the library `library` (a file name of kLibraryFiles) with the configuration file at
// `configPath` (empty: none).
InterfaceChoice interfaceFor(std::string_view library, bool secondChannel,
                             const std::string& configPath);

// The same with the path from CDS_SOCKETCAN_CONFIG.
InterfaceChoice interfaceFromEnvironment(std::string_view library, bool secondChannel);

}  // namespace cansim::socketcan
