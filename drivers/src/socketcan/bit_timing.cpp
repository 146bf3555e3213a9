#include "socketcan/bit_timing.h"

namespace cansim::socketcan {

uint32_t bitRateOfBtr(uint16_t btr0btr1) {
    constexpr uint32_t kControllerHz = 16'000'000;
    const uint32_t prescaler = ((btr0btr1 >> 8) & 0x3Fu) + 1u;
    const uint32_t tseg1 = (btr0btr1 & 0x0Fu) + 1u;
    const uint32_t tseg2 = ((btr0btr1 >> 4) & 0x07u) + 1u;
    const uint32_t clocksPerBit = 2u * prescaler * (1u + tseg1 + tseg2);
    return (kControllerHz + clocksPerBit / 2u) / clocksPerBit;
}

}  // namespace cansim::socketcan
