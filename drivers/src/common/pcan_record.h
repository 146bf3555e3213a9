// What every driver library with the PCAN names shares about the message and time-stamp
// records: the message-type bits, status records and the split of a time into the
// time-stamp record.
#pragma once

#include <cstdint>

#include "adapters/pcan/pcan_driver_abi.h"

namespace cansim::pcan {

using pcanabi::kMsgTypeExtended;
using pcanabi::kMsgTypeRemote;

// The record a read delivers for a change of the bus state: no frame, but the error code
// (one of the bus statuses) in data byte 3. Identifier and length mean nothing; the length
// covers the four bytes that carry the code.
inline pcanabi::Msg statusRecord(uint8_t errorCode) {
    pcanabi::Msg msg{};
    msg.msgType = pcanabi::kMsgTypeStatus;
    msg.len = pcanabi::kStatusCodeByte + 1;
    msg.data[pcanabi::kStatusCodeByte] = errorCode;
    return msg;
}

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
