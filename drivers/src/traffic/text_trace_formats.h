// The Vector ASC and PCAN-View TRC line parsers (grammar in trace_format.h).
#pragma once

#include <memory>

#include "traffic/trace_format.h"

namespace cansim {

std::unique_ptr<TraceFormat> makeAscFormat();
std::unique_ptr<TraceFormat> makeTrcFormat();

// Fills the interface name "can<channel - 1>"; false for a channel outside 1..64.
bool setChannelInterface(uint64_t channel, SourceFrame& frame);

}  // namespace cansim
