// The binary interface of the Vector CAN driver library as this plug-in uses it: the
// exported function names, their arguments, the driver's records and status values. The
// simulated driver in drivers/ implements the same interface.
#pragma once

#include <cstdint>

#include "adapters/driver_call.h"

namespace vectorabi {

using Status = int16_t;

constexpr Status kSuccess = 0;
constexpr Status kQueueIsEmpty = 10;
constexpr Status kTransmitQueueFull = 11;
constexpr Status kNoSupportedCard = 129;
constexpr Status kBindingFailure = 255;

// Event tags.
constexpr uint8_t kTagReceiveMessage = 1;
constexpr uint8_t kTagChipState = 4;
// The port's 32-bit time stamp clock wrapped.
constexpr uint8_t kTagClockOverflow = 5;
constexpr uint8_t kTagTransmitRequest = 10;

// Message flags. Only a message with none of the error-frame, remote, transmit-confirmation
// and transmit-request bits is a data frame received from the bus.
constexpr uint8_t kFlagErrorFrame = 0x01;
constexpr uint8_t kFlagOverrun = 0x02;
constexpr uint8_t kFlagRemoteFrame = 0x10;
constexpr uint8_t kFlagTransmitConfirmation = 0x40;
constexpr uint8_t kFlagTransmitRequest = 0x80;

// Chip-state bus status bits.
constexpr uint8_t kBusOff = 0x01;
constexpr uint8_t kErrorPassive = 0x02;
constexpr uint8_t kErrorWarning = 0x04;
constexpr uint8_t kErrorActive = 0x08;

constexpr uint32_t kExtendedIdFlag = 0x80000000u;

// The driver's event record: 22 bytes, little-endian, no padding.
#pragma pack(push, 1)
struct Event {
    uint8_t tag;           // offset 0
    uint8_t channelIndex;  // offset 1
    uint16_t reserved;     // offsets 2-3
    uint32_t timeStamp;    // offset 4, units of 10 us since the last clock reset; wraps
    union {
        struct {
            uint32_t id;      // offset 8; bit 31 set for an extended identifier
            uint8_t flags;    // offset 12
            uint8_t dlc;      // offset 13
            uint8_t data[8];  // offsets 14-21
        } msg;
        struct {
            uint8_t busStatus;  // offset 8
            uint8_t unused[13];
        } chipState;
    } tagData;
};
#pragma pack(pop)
static_assert(sizeof(Event) == 22, "driver event record is 22 bytes");

struct Acceptance {
    uint32_t code;
    uint32_t mask;
};

// Driver configuration as ncdGetDriverConfig fills it: the caller provides count * 91 bytes;
// channel i's fields stand at these byte offsets.
constexpr uint32_t kConfigBytesPerChannel = 91;
constexpr uint32_t kConfigChannelStride = 52;
constexpr uint32_t kConfigHardwareTypeOffset = 71;
constexpr uint32_t kConfigTransceiverOffset = 74;
constexpr uint32_t kConfigChannelMaskOffset = 76;
// Hardware types the plug-in accepts. Type 2 is the CANcardX, the older PC card (not the
// CAN-AC2-PCI, whose type is 6 and which is not accepted).
constexpr uint8_t kHardwareCanCardX = 2;
constexpr uint8_t kHardwareCanCardXL = 15;
constexpr uint8_t kHardwareCanCaseXL = 21;

// The notification handle: on POSIX an eventfd descriptor that the driver signals by
// writing an 8-byte 1; on Windows an event handle.
using NotificationHandle = intptr_t;

extern "C" {
using OpenDriverFn = Status(CDS_DRIVER_CALL*)();
using CloseDriverFn = Status(CDS_DRIVER_CALL*)();
using GetDriverConfigFn = Status(CDS_DRIVER_CALL*)(int32_t* pChannelCount, void* pConfig);
using GetErrorStringFn = const char*(CDS_DRIVER_CALL*)(Status status);
using OpenPortFn = Status(CDS_DRIVER_CALL*)(int32_t* pPortHandle, const char* pszAppName,
                                            uint32_t accessMask, uint32_t initMask,
                                            uint32_t* pPermissionMask, int32_t rxQueueSize);
using ClosePortFn = Status(CDS_DRIVER_CALL*)(int32_t portHandle);
using SetChannelBitrateFn = Status(CDS_DRIVER_CALL*)(int32_t portHandle, uint32_t accessMask,
                                                     uint32_t bitrate);
using ResetClockFn = Status(CDS_DRIVER_CALL*)(int32_t portHandle);
using SetChannelAcceptanceFn = Status(CDS_DRIVER_CALL*)(int32_t portHandle, uint32_t accessMask,
                                                        const Acceptance* pAcceptance);
using SetNotificationFn = Status(CDS_DRIVER_CALL*)(int32_t portHandle, NotificationHandle* pHandle,
                                                   int32_t queueLevel);
using ActivateChannelFn = Status(CDS_DRIVER_CALL*)(int32_t portHandle, uint32_t accessMask);
using DeactivateChannelFn = Status(CDS_DRIVER_CALL*)(int32_t portHandle, uint32_t accessMask);
using Receive1Fn = Status(CDS_DRIVER_CALL*)(int32_t portHandle, Event** ppEvent);
using FlushReceiveQueueFn = Status(CDS_DRIVER_CALL*)(int32_t portHandle);
using FlushTransmitQueueFn = Status(CDS_DRIVER_CALL*)(int32_t portHandle, uint32_t accessMask);
using TransmitFn = Status(CDS_DRIVER_CALL*)(int32_t portHandle, uint32_t accessMask, Event* pEvent);
// The names the plug-in resolves but never calls share this form.
using UnusedFn = Status(CDS_DRIVER_CALL*)();
}

// The 36 names in resolution order; the 1-based position is the number reported when a
// name is missing.
inline constexpr const char* kFunctionNames[36] = {
    "ncdOpenDriver",
    "ncdCloseDriver",
    "ncdOpenPort",
    "ncdActivateChannel",
    "ncdSetNotification",
    "ncdGetErrorString",
    "ncdTransmit",
    "ncdReceive1",
    "ncdReceive",
    "ncdSetChannelAcceptance",
    "ncdDeactivateChannel",
    "ncdClosePort",
    "ncdGetChannelMask",
    "ncdSetChannelBitrate",
    "ncdSetChannelMode",
    "ncdGetApplConfig",
    "ncdResetClock",
    "ncdFlushReceiveQueue",
    "ncdGetEventString",
    "ncdSetApplConfig",
    "ncdSetChannelParamsC200",
    "ncdGetReceiveQueueLevel",
    "ncdSetTimerRate",
    "ncdGetDriverConfig",
    "ncdGetChannelIndex",
    "ncdSetChannelOutput",
    "ncdSetChannelTransceiver",
    "ncdSetChannelParams",
    "ncdRequestChipState",
    "ncdFlushTransmitQueue",
    "ncdGetState",
    "ncdGetChannelVersion",
    "ncdSetReceiveMode",
    "ncdAddAcceptanceRange",
    "ncdRemoveAcceptanceRange",
    "ncdResetAcceptance",
};

}  // namespace vectorabi
