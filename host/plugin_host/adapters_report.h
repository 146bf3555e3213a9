// What `cds-host adapters` prints: the SocketCAN interfaces and which SocketCAN driver
// library serves which of them.
#pragma once

#include <string>
#include <vector>

#include "socketcan/can_system.h"

namespace host {

struct AdaptersView {
    std::vector<cansim::socketcan::LinkInfo> interfaces;
    std::string configPath;  // CDS_SOCKETCAN_CONFIG; empty when not set
    std::string driverDir;   // where the SocketCAN libraries are; empty when not found
};

std::string adaptersReport(const AdaptersView& view);

}  // namespace host
