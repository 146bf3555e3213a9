// The binary interface of the PCAN driver libraries as this plug-in uses it. The first
// channel's library exports the CAN_ names, the second channel's library of a two-channel
// card the CAN2_ names, with the same arguments. The simulated drivers in drivers/
// implement the same interface.
#pragma once

#include <cstdint>

#include "adapters/driver_call.h"

namespace pcanabi {

using Status = uint32_t;

constexpr Status kOk = 0x0000;
constexpr Status kXmtFull = 0x0001;
constexpr Status kOverrun = 0x0002;
constexpr Status kBusLight = 0x0004;
constexpr Status kBusHeavy = 0x0008;
constexpr Status kBusOff = 0x0010;
constexpr Status kAnyBusErr = 0x001C;
constexpr Status kQRcvEmpty = 0x0020;
constexpr Status kQOverrun = 0x0040;
constexpr Status kQXmtFull = 0x0080;
constexpr Status kRegTest = 0x0100;
constexpr Status kNoVxd = 0x0200;
constexpr Status kIllHw = 0x1400;
constexpr Status kIllHandle = 0x1C00;
constexpr Status kResource = 0x2000;
constexpr Status kParmTyp = 0x4000;
constexpr Status kParmVal = 0x8000;

// The message type given to the init call: standard identifiers only.
constexpr int32_t kMsgTypeStandard = 0;

// Bits of a record's message type. A read that returns OK may deliver a status record
// instead of a frame: its identifier and length are undefined, and data byte 3 holds an
// error code with the value of the equal read status (kOverrun, kBusLight, kBusHeavy,
// kBusOff).
constexpr uint8_t kMsgTypeRemote = 0x01;
constexpr uint8_t kMsgTypeExtended = 0x02;
constexpr uint8_t kMsgTypeStatus = 0x80;
constexpr uint32_t kStatusCodeByte = 3;

// The message record of the read and write calls (natural alignment: 16 bytes).
struct Msg {
    uint32_t id;
    uint8_t msgType;
    uint8_t len;
    uint8_t data[8];
};
static_assert(sizeof(Msg) == 16, "PCAN message record");

// The time stamp record of the extended read.
struct Timestamp {
    uint32_t millis;
    uint16_t millisOverflow;
    uint16_t micros;
};
static_assert(sizeof(Timestamp) == 8, "PCAN time stamp record");

extern "C" {
using InitFn = Status(CDS_DRIVER_CALL*)(uint16_t btr0btr1, int32_t msgType);
using ReadFn = Status(CDS_DRIVER_CALL*)(Msg* pMsg);
using ReadExFn = Status(CDS_DRIVER_CALL*)(Msg* pMsg, Timestamp* pTimestamp);
using WriteFn = Status(CDS_DRIVER_CALL*)(Msg* pMsg);
using ResetClientFn = Status(CDS_DRIVER_CALL*)();
using CloseFn = Status(CDS_DRIVER_CALL*)();
}

}  // namespace pcanabi
