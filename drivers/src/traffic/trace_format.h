// The trace formats a replay reads, one line at a time, chosen by the file's content:
//
//   candump log (-l, -L)   (1436509052.249713) can0 123#DEADBEEF [R|T]
//   Vector ASC             0.010000 1  123  Rx  d 8 11 22 33 44 55 66 77 88
//                          ("base hex|dec  timestamps absolute|relative" in the header)
//   PCAN-View TRC 1.1      1)  10.5  Rx  0123  8  11 22 33 44 55 66 77 88
//   PCAN-View TRC 2.x      1  10.500 DT 0123 Rx 8  11 22 33 44 55 66 77 88
//                          (column order from ";$COLUMNS=" when the file gives it)
//
// ASC channels and TRC buses count from 1; the frame's interface is "can" followed by
// the channel - 1, so ASC channel 1 feeds the interface a candump trace calls can0.
// Lines that are not frames are skipped with a reason (CAN FD frames, error frames,
// other events, malformed lines); header and comment lines are passed over silently.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "traffic/source_frame.h"

namespace cansim {

enum class SkipReason : uint8_t {
    kMalformed,
    kCanFd,
    kErrorFrame,
    kOtherEvent,
    kTooLong,
    kTruncated,  // a binary trace's object cut short by the file's end
    kCount
};

// "malformed", "CAN FD frame", ...
const char* skipReasonName(SkipReason reason);

struct ParsedLine {
    enum Kind { kFrame, kPassedOver, kSkipped } kind = kPassedOver;
    SkipReason reason = SkipReason::kMalformed;
    uint64_t timeNs = 0;  // kFrame: the frame's time stamp
};

class TraceFormat {
  public:
    virtual ~TraceFormat() = default;
    virtual const char* name() const = 0;
    // `line` without its line feed; a CR before it is ignored. Fills `frame` for kFrame.
    virtual ParsedLine parse(std::string_view line, SourceFrame& frame) = 0;
};

// The format of a trace whose first line that is not blank is `firstLine`.
std::unique_ptr<TraceFormat> formatFor(std::string_view firstLine);

}  // namespace cansim
