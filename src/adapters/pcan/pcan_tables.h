// The PCAN adapters' fixed tables: the bit-timing code for a bit rate and the log line for
// a read status.
#pragma once

#include <cstdint>

#include "adapters/pcan/pcan_driver_abi.h"

// The first channel's code when no earlier channel chose one.
constexpr uint16_t kPcanDefaultBitTiming = 0x0014;

// The BTR0/BTR1 code for `nBitRate` bit/s; a rate above 1 Mbit/s keeps `wPrevious`.
uint16_t PcanBitTiming(int32_t nBitRate, uint16_t wPrevious);

// The log line for a status, matched on the whole value; unknown values (combinations
// included) get the "unknown" line.
const char* PcanStatusText(pcanabi::Status dwStatus);
