// The system clock on Win32: GetTickCount, the performance counter, GetSystemTime and
// GetLocalTime, and Sleep.
#include <windows.h>

#include "platform/event.h"
#include "platform/system_clock.h"

namespace platform {

namespace {

// Day of the year (0-based) of a calendar date, as std::tm counts it.
int dayOfYear(const SYSTEMTIME& time) {
    static constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int year = time.wYear;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int month = time.wMonth >= 1 && time.wMonth <= 12 ? time.wMonth - 1 : 0;
    return kDaysBefore[month] + time.wDay - 1 + (leap && month > 1 ? 1 : 0);
}

class SystemClock : public Clock {
  public:
    uint32_t tickCountMs() override { return GetTickCount(); }

    int64_t performanceCounter() override {
        LARGE_INTEGER counter{};
        QueryPerformanceCounter(&counter);
        return counter.QuadPart;
    }

    int64_t performanceFrequency() override {
        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart;
    }

    UtcTimeOfDay utcTimeOfDay() override {
        SYSTEMTIME now{};
        GetSystemTime(&now);
        return {now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    }

    bool localTime(std::tm& out, uint32_t& millisecond) override {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        out = std::tm{};
        out.tm_year = now.wYear - 1900;
        out.tm_mon = now.wMonth - 1;
        out.tm_mday = now.wDay;
        out.tm_hour = now.wHour;
        out.tm_min = now.wMinute;
        out.tm_sec = now.wSecond;
        out.tm_wday = now.wDayOfWeek;
        out.tm_yday = dayOfYear(now);
        out.tm_isdst = -1;
        millisecond = now.wMilliseconds;
        return true;
    }

    void sleepMs(uint32_t ms) override { Sleep(ms); }

    bool sleepUnlessSignalled(Event& wake, uint32_t ms) override { return wake.wait(ms); }
};

}  // namespace

Clock& systemClock() {
    static SystemClock instance;
    return instance;
}

}  // namespace platform
