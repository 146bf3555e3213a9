// Every reading of time and every deliberate pause goes through one replaceable clock, so
// that tests drive time-outs, statistics and log stamps without sleeping.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

class Event;

struct UtcTimeOfDay {
    int hour;
    int minute;
    int second;
    int millisecond;
};

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary origin, wrapping at 2^32 (GetTickCount).
    virtual uint32_t tickCountMs() = 0;
    // A monotonic counter and its ticks per second (QueryPerformanceCounter/Frequency).
    virtual int64_t performanceCounter() = 0;
    virtual int64_t performanceFrequency() = 0;
    virtual UtcTimeOfDay utcTimeOfDay() = 0;
    // Local calendar time and its millisecond part; false when the conversion fails.
    virtual bool localTime(std::tm& out, uint32_t& millisecond) = 0;
    // Pauses the calling thread (Sleep). Sleep(0) only yields.
    virtual void sleepMs(uint32_t ms) = 0;
    // Pauses like sleepMs, but ends at once when `wake` is or becomes signalled; true then.
    virtual bool sleepUnlessSignalled(Event& wake, uint32_t ms) = 0;
    // How long, in real milliseconds, a thread waits for a moment `ms` ahead on this clock
    // before it reads the clock again: the whole time on a clock that runs by itself.
    virtual uint32_t realWaitMs(uint32_t ms) { return ms; }
};

// The clock in force. The system clock unless a test installed another.
Clock& clock();
// Installs `replacement` (null restores the system clock). Install before starting threads
// that read the clock; the caller keeps `replacement` alive while it is installed.
void setClock(Clock* replacement);

}  // namespace platform
