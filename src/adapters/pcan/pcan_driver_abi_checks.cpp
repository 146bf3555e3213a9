// What the vendor's published description of the per-channel PCAN libraries fixes about
// their records and codes, checked against pcan_driver_abi.h at compile time. A change to
// the header that would let the plug-in misread a record fails the build here.
#include <cstddef>

#include "adapters/pcan/pcan_driver_abi.h"

namespace pcanabi {
namespace {

// The message record: a 32-bit identifier, the message type byte, the length byte and
// eight data bytes, 16 bytes with the identifier's natural alignment.
static_assert(offsetof(Msg, id) == 0);
static_assert(offsetof(Msg, msgType) == 4);
static_assert(offsetof(Msg, len) == 5);
static_assert(offsetof(Msg, data) == 6);
static_assert(sizeof(Msg::data) == 8);
static_assert(sizeof(Msg) == 16);
static_assert(alignof(Msg) == 4);

// The time stamp of the extended read: milliseconds (32 bits), their roll-overs (16 bits)
// and the microseconds within the millisecond (16 bits), 8 bytes.
static_assert(offsetof(Timestamp, millis) == 0);
static_assert(offsetof(Timestamp, millisOverflow) == 4);
static_assert(offsetof(Timestamp, micros) == 6);
static_assert(sizeof(Timestamp) == 8);

// Message type bits; a status record carries its error code in data byte 3.
static_assert(kMsgTypeStandard == 0);
static_assert(kMsgTypeRemote == 0x01);
static_assert(kMsgTypeExtended == 0x02);
static_assert(kMsgTypeStatus == 0x80);
static_assert(kStatusCodeByte == 3 && kStatusCodeByte < sizeof(Msg::data));

// Status codes. The bus errors are single bits that "any bus error" combines; the error
// code of a status record has the value of the equal status.
static_assert(kOk == 0x0000);
static_assert(kXmtFull == 0x0001);
static_assert(kOverrun == 0x0002);
static_assert(kBusLight == 0x0004);
static_assert(kBusHeavy == 0x0008);
static_assert(kBusOff == 0x0010);
static_assert(kAnyBusErr == (kBusLight | kBusHeavy | kBusOff));
static_assert(kQRcvEmpty == 0x0020);
static_assert(kQOverrun == 0x0040);
static_assert(kQXmtFull == 0x0080);
static_assert(kRegTest == 0x0100);
static_assert(kNoVxd == 0x0200);
static_assert(kIllHw == 0x1400);
static_assert(kIllHandle == 0x1C00);
static_assert(kResource == 0x2000);
static_assert(kParmTyp == 0x4000);
static_assert(kParmVal == 0x8000);
// Every code a status record can carry fits its one byte.
static_assert((kOverrun | kBusLight | kBusHeavy | kBusOff) <= 0xFF);

}  // namespace
}  // namespace pcanabi
