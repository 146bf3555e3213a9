// One line of a candump log, the trace format the simulated drivers replay:
//
//   (1436509052.249713) can0 123#DEADBEEF     standard id (3 hex digits), 4 data bytes
//   (1436509052.249800) can1 18FF0001#0102    extended id (8 hex digits)
//   (1436509052.250000) can0 123#R            remote frame, dlc 0
//   (1436509052.250100) can0 123#R4           remote frame, dlc 4
//   (1436509052.250200) can0 123#             no data
//   (1436509052.250300) can0 123#11.22.33     bytes may be separated by dots
//   (1436509052.250400) can0 123#11 T         direction flag of candump -x (R or T)
//
// The time stamp is seconds (up to 10 digits) and a fraction (1 to 9 digits); the
// interface name has 1 to 15 characters. A line that is empty or white space only is
// blank. Anything else - CAN FD frames ("##"), error frames, more than 8 bytes, an odd
// number of hex digits, trailing text - is malformed. A CR before the line end is ignored.
#pragma once

#include <cstdint>
#include <string_view>

#include "traffic/source_frame.h"

namespace cansim {

enum class CandumpLine { kFrame, kBlank, kMalformed };

// Parses `line` (without its line feed). For kFrame, `frame` holds the frame (offsetNs 0)
// and `timeNs` the time stamp in ns; otherwise both are left as they were.
CandumpLine parseCandumpLine(std::string_view line, SourceFrame& frame, uint64_t& timeNs);

}  // namespace cansim
