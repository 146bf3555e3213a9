// The clock of one simulated library: CLOCK_MONOTONIC (the base of the plug-in's
// performance counter on POSIX) plus an offset that tests may set, e.g. to bring a PCAN
// millisecond count near its wrap.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <limits>

namespace cansim {

class SimClock {
  public:
    uint64_t nowNs() const {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t base =
            static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
        return shifted(base, m_offsetNs.load(std::memory_order_relaxed));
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
