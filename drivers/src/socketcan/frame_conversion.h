// Between the kernel's CAN frames and the PCAN records: identifiers and flags, error
// frames as PCAN statuses, and kernel receive times on the plug-in's clock.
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

// The status an error frame reports to the plug-in: bus-off, or bus-heavy for an
// error-passive controller; nullopt for error frames the plug-in has no status for.
std::optional<pcanabi::Status> statusOfErrorFrame(const can_frame& frame);

// A receive time stamp of the kernel (CLOCK_REALTIME) on CLOCK_MONOTONIC, the base of the
// plug-in's performance counter, given realtime minus monotonic at the time of the read.
// Clamped at 0.
uint64_t monotonicNs(int64_t realtimeStampNs, int64_t realtimeMinusMonotonicNs);

}  // namespace cansim::socketcan
