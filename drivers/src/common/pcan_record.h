// What every driver library with the PCAN names shares about the message and time-stamp
// records: the message-type bits and the split of a time into the time-stamp record.
#pragma once

#include <cstdint>

#include "adapters/pcan/pcan_driver_abi.h"

namespace cansim::pcan {

constexpr uint8_t kMsgTypeRemote = 0x01;
constexpr uint8_t kMsgTypeExtended = 0x02;

// The time stamp record for a time in microseconds: milliseconds (low 32 bits), their
// overflows (16 bits) and the microseconds within the millisecond.
inline pcanabi::Timestamp splitTime(uint64_t timeUs) {
    const uint64_t millis = timeUs / 1000u;
    pcanabi::Timestamp stamp{};
    stamp.millis = static_cast<uint32_t>(millis);
    stamp.millisOverflow = static_cast<uint16_t>(millis >> 32);
    stamp.micros = static_cast<uint16_t>(timeUs % 1000u);
    return stamp;
}

}  // namespace cansim::pcan
