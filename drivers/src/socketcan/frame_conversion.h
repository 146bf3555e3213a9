// Between the kernel's CAN frames and the PCAN records: identifiers and flags, error
// frames as the error codes of status records, and kernel receive times on the plug-in's
// clock.
#pragma once

#include <linux/can.h>

#include <cstdint>
#include <optional>

#include "adapters/pcan/pcan_driver_abi.h"

namespace cansim::socketcan {

// A classic data or remote frame as the PCAN record has it: 29-bit identifiers with type
// bit 0x02, remote frames with 0x01, length at most 8.
pcanabi::Msg toPcanMsg(const can_frame& frame);

// The frame to send for a PCAN record; nullopt when the record is not a valid frame
// (length above 8, unknown type bits, identifier too wide for its kind).
std::optional<can_frame> toCanFrame(const pcanabi::Msg& msg);

// The error code of the status record an error frame becomes, as the vendor's library
// reports the controller's state: bus-off, bus heavy for an error-passive controller, bus
// light for one past the warning level, overrun for a controller that lost frames; nullopt
// for error frames that report none of these (protocol errors, back to error-active).
std::optional<uint8_t> statusOfErrorFrame(const can_frame& frame);

// A receive time stamp of the kernel (CLOCK_REALTIME) on CLOCK_MONOTONIC, the base of the
// plug-in's performance counter, given realtime minus monotonic at the time of the read.
// Clamped at 0.
uint64_t monotonicNs(int64_t realtimeStampNs, int64_t realtimeMinusMonotonicNs);

}  // namespace cansim::socketcan
