// A clock for tests: time moves only when the test says so, and sleeping advances it.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/clock.h"

namespace platform {

class FakeClock : public Clock {
  public:
    // Starts at tick 1000, counter 1 s, 12:00:00.000 UTC and Monday 2024-01-01 12:00:00 local.
    FakeClock();

    uint32_t tickCountMs() override;
    int64_t performanceCounter() override;
    int64_t performanceFrequency() override { return 1'000'000'000; }
    UtcTimeOfDay utcTimeOfDay() override;
    bool localTime(std::tm& out, uint32_t& millisecond) override;
    // Advances the clock by `ms` instead of pausing, and counts the call.
    void sleepMs(uint32_t ms) override;
    bool sleepUnlessSignalled(Event& wake, uint32_t ms) override;
    // Time moves only when the test says so: a thread waiting for a moment on this clock
    // reads it again after a millisecond.
    uint32_t realWaitMs(uint32_t ms) override { return ms < 1 ? ms : 1; }

    void advanceMs(uint64_t ms);
    void setTickCountMs(uint32_t tick);
    void setPerformanceCounterNs(int64_t ns);
    void setUtcTimeOfDay(UtcTimeOfDay time);
    void setLocalTime(const std::tm& time, uint32_t millisecond);
    void failLocalTime(bool fail);

    uint64_t totalSleptMs() const { return m_sleptMs.load(); }
    uint64_t sleepCalls() const { return m_sleepCalls.load(); }

  private:
    mutable std::mutex m_mutex;
    uint32_t m_tick = 1000;
    int64_t m_counterNs = 1'000'000'000;
    UtcTimeOfDay m_utc{12, 0, 0, 0};
    std::tm m_local{};
    uint32_t m_localMs = 0;
    bool m_failLocal = false;
    std::atomic<uint64_t> m_sleptMs{0};
    std::atomic<uint64_t> m_sleepCalls{0};
};

// Installs a FakeClock for the life of the scope.
class ScopedFakeClock {
  public:
    ScopedFakeClock() { setClock(&m_clock); }
    ~ScopedFakeClock() { setClock(nullptr); }
    FakeClock& operator*() { return m_clock; }
    FakeClock* operator->() { return &m_clock; }

  private:
    FakeClock m_clock;
};

}  // namespace platform
