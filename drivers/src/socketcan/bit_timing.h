// The bit rate a PCAN bit-timing code (the BTR0/BTR1 register pair of the adapters'
// SJA1000 controller) stands for.
#pragma once

#include <cstdint>

namespace cansim::socketcan {

// BTR0 = SJW:2 BRP:6, BTR1 = SAM:1 TSEG2:3 TSEG1:4; the controller runs at 16 MHz, so a
// time quantum is 2 * (BRP + 1) / 16 MHz and a bit is 1 + (TSEG1 + 1) + (TSEG2 + 1) quanta.
// 0x001C gives 500000, 0x7F7F gives 5000. Rounded to the nearest bit/s.
uint32_t bitRateOfBtr(uint16_t btr0btr1);

}  // namespace cansim::socketcan
