// The clock of one simulated library: the base of the plug-in's performance counter plus
// an offset that tests may set, e.g. to bring a PCAN
// millisecond count near its wrap.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

#include "common/os_services.h"

namespace cansim {

class SimClock {
  public:
    uint64_t nowNs() const {
        return shifted(os::monotonicNs(), m_offsetNs.load(std::memory_order_relaxed));
    }
    void setOffsetNs(int64_t offset) { m_offsetNs.store(offset, std::memory_order_relaxed); }

    // base + offset, kept within 0 .. 2^64-1.
    static uint64_t shifted(uint64_t base, int64_t offset) {
        if (offset >= 0) {
            const uint64_t up = static_cast<uint64_t>(offset);
            return base > std::numeric_limits<uint64_t>::max() - up
                       ? std::numeric_limits<uint64_t>::max()
                       : base + up;
        }
        // Negate in unsigned arithmetic: -INT64_MIN does not fit in int64_t.
        const uint64_t down = 0u - static_cast<uint64_t>(offset);
        return base > down ? base - down : 0;
    }

  private:
    std::atomic<int64_t> m_offsetNs{0};
};

}  // namespace cansim
