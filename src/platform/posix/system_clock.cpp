// The system clock on POSIX. Tick count and performance counter both come from
// CLOCK_MONOTONIC, the clock the simulated PCAN driver stamps its frames with, so stamps
// and counter readings compare directly.
#include <time.h>

#include <thread>

#include "platform/event.h"
#include "platform/system_clock.h"

namespace platform {

namespace {

int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class SystemClock : public Clock {
  public:
    uint32_t tickCountMs() override {
        // Truncating to 32 bits is the wrap-around at 2^32 ms that callers expect.
        return static_cast<uint32_t>(static_cast<uint64_t>(monotonicNs() / 1'000'000));
    }
    int64_t performanceCounter() override { return monotonicNs(); }
    int64_t performanceFrequency() override { return 1'000'000'000; }

    UtcTimeOfDay utcTimeOfDay() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::tm utc{};
        gmtime_r(&now.tv_sec, &utc);
        return {utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_nsec / 1'000'000)};
    }

    bool localTime(std::tm& out, uint32_t& millisecond) override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (localtime_r(&now.tv_sec, &out) == nullptr) {
            return false;
        }
        millisecond = static_cast<uint32_t>(now.tv_nsec / 1'000'000);
        return true;
    }

    void sleepMs(uint32_t ms) override {
        if (ms == 0) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }
    bool sleepUnlessSignalled(Event& wake, uint32_t ms) override { return wake.wait(ms); }
};

}  // namespace

Clock& systemClock() {
    static SystemClock instance;
    return instance;
}

}  // namespace platform
