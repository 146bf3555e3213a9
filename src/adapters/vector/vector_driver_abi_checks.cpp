// What the vendor's published description of the Vector CAN driver library (the ncd...
// functions) fixes about its records and codes, checked against vector_driver_abi.h at
// compile time. A change to the header that would let the plug-in misread a record fails
// the build here.
#include <cstddef>

#include "adapters/vector/vector_driver_abi.h"

namespace vectorabi {
namespace {

// The event record, packed: tag, channel index, two bytes the application does not use,
// the 32-bit time stamp, then 14 bytes of tag data (22 bytes in all).
static_assert(offsetof(Event, tag) == 0);
static_assert(offsetof(Event, channelIndex) == 1);
static_assert(offsetof(Event, timeStamp) == 4);
static_assert(offsetof(Event, tagData) == 8);
static_assert(sizeof(Event::tagData) == 14);
static_assert(sizeof(Event) == 22);
static_assert(alignof(Event) == 1);
// A message: 32-bit identifier, flags, data length code, eight data bytes.
static_assert(offsetof(Event, tagData.msg.id) == 8);
static_assert(offsetof(Event, tagData.msg.flags) == 12);
static_assert(offsetof(Event, tagData.msg.dlc) == 13);
static_assert(offsetof(Event, tagData.msg.data) == 14);
static_assert(sizeof(Event::tagData.msg.data) == 8);
// A chip state: the bus status first.
static_assert(offsetof(Event, tagData.chipState.busStatus) == 8);

// Time stamps count 10 us; the 32-bit count wraps after 2^32 of them, about 11.9 hours.
static_assert(sizeof(Event::timeStamp) == 4);

// Event tags.
static_assert(kTagReceiveMessage == 1);
static_assert(kTagChipState == 4);
static_assert(kTagClockOverflow == 5);
static_assert(kTagTransmitRequest == 10);

// Message flags, one bit each.
static_assert(kFlagErrorFrame == 0x01);
static_assert(kFlagOverrun == 0x02);
static_assert(kFlagRemoteFrame == 0x10);
static_assert(kFlagTransmitConfirmation == 0x40);
static_assert(kFlagTransmitRequest == 0x80);
static_assert(kExtendedIdFlag == 0x80000000u);

// Chip-state bus status bits.
static_assert(kBusOff == 0x01);
static_assert(kErrorPassive == 0x02);
static_assert(kErrorWarning == 0x04);
static_assert(kErrorActive == 0x08);

// Statuses the plug-in relies on.
static_assert(kSuccess == 0);
static_assert(kQueueIsEmpty == 10);
static_assert(kTransmitQueueFull == 11);
static_assert(kNoSupportedCard == 129);
static_assert(kBindingFailure == 255);
static_assert(sizeof(Status) == 2);

// The acceptance filter: code, then mask.
static_assert(offsetof(Acceptance, code) == 0);
static_assert(offsetof(Acceptance, mask) == 4);
static_assert(sizeof(Acceptance) == 8);

// The driver configuration of the 32-bit library, packed: a header (driver name 32 bytes,
// version 2, a 32-bit pointer 4, channel count 1), then per channel a record of name (32),
// hardware type, hardware index, hardware channel, transceiver type, channel index (1
// each), channel mask (4), on-bus flag (1), bit timing (bit rate 4, four bytes of segment
// values), output mode and flags (1 each). The buffer the plug-in provides per channel
// covers the header too, so it is never too small.
constexpr uint32_t kConfigHeaderBytes = 32 + 2 + 4 + 1;
constexpr uint32_t kChannelNameBytes = 32;
static_assert(kConfigChannelStride == kChannelNameBytes + 5 * 1 + 4 + 1 + (4 + 4) + 2 * 1);
static_assert(kConfigHardwareTypeOffset == kConfigHeaderBytes + kChannelNameBytes);
static_assert(kConfigTransceiverOffset == kConfigHardwareTypeOffset + 3);
static_assert(kConfigChannelMaskOffset == kConfigHardwareTypeOffset + 5);
static_assert(kConfigBytesPerChannel == kConfigHeaderBytes + kConfigChannelStride);

// Hardware types the plug-in accepts: the CANcardX (2, not the CAN-AC2-PCI, which is 6),
// the CANcardXL (15) and the CANcaseXL (21).
static_assert(kHardwareCanCardX == 2);
static_assert(kHardwareCanCardXL == 15);
static_assert(kHardwareCanCaseXL == 21);

}  // namespace
}  // namespace vectorabi
