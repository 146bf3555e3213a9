// The fake clock for tests. All its readings move together under one lock, so a reader on
// another thread never sees the tick count ahead of the performance counter.
#include "platform/fake_clock.h"

#include <chrono>

#include "platform/event.h"

namespace platform {

namespace {

constexpr uint64_t kMsPerDay = 86'400'000;

uint64_t millisecondOfDay(const UtcTimeOfDay& t) {
    return ((static_cast<uint64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond;
}

UtcTimeOfDay timeOfDayAt(uint64_t msOfDay) {
    const int ms = static_cast<int>(msOfDay % 1000);
    const uint64_t seconds = msOfDay / 1000;
    return {static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
            static_cast<int>(seconds % 60), ms};
}

// Calendar arithmetic without a time zone: the fake local time moves as a wall clock
// would, with no daylight-saving jumps of the machine's zone.
std::tm advancedCalendar(const std::tm& from, uint64_t seconds) {
    using namespace std::chrono;
    const year_month_day date{year{from.tm_year + 1900}, month(from.tm_mon + 1), day(from.tm_mday)};
    const sys_seconds start = sys_days(date) + hours(from.tm_hour) + minutes(from.tm_min) +
                              std::chrono::seconds(from.tm_sec);
    const sys_seconds later = start + std::chrono::seconds(static_cast<int64_t>(seconds));
    const sys_days laterDay = floor<days>(later);
    const year_month_day laterDate{laterDay};
    const hh_mm_ss clockTime{later - laterDay};

    std::tm out = from;
    out.tm_year = static_cast<int>(laterDate.year()) - 1900;
    out.tm_mon = static_cast<int>(static_cast<unsigned>(laterDate.month())) - 1;
    out.tm_mday = static_cast<int>(static_cast<unsigned>(laterDate.day()));
    out.tm_hour = static_cast<int>(clockTime.hours().count());
    out.tm_min = static_cast<int>(clockTime.minutes().count());
    out.tm_sec = static_cast<int>(clockTime.seconds().count());
    out.tm_wday = static_cast<int>(weekday(laterDay).c_encoding());
    out.tm_yday = static_cast<int>((laterDay - sys_days(laterDate.year() / January / 1)).count());
    return out;
}

}  // namespace

FakeClock::FakeClock() {
    m_local.tm_year = 2024 - 1900;
    m_local.tm_mon = 0;
    m_local.tm_mday = 1;
    m_local.tm_hour = 12;
    m_local.tm_wday = 1;
    m_local.tm_isdst = 0;
}

uint32_t FakeClock::tickCountMs() {
    std::lock_guard lock(m_mutex);
    return m_tick;
}

int64_t FakeClock::performanceCounter() {
    std::lock_guard lock(m_mutex);
    return m_counterNs;
}

UtcTimeOfDay FakeClock::utcTimeOfDay() {
    std::lock_guard lock(m_mutex);
    return m_utc;
}

bool FakeClock::localTime(std::tm& out, uint32_t& millisecond) {
    std::lock_guard lock(m_mutex);
    if (m_failLocal) {
        return false;
    }
    out = m_local;
    millisecond = m_localMs;
    return true;
}

void FakeClock::sleepMs(uint32_t ms) {
    m_sleepCalls.fetch_add(1);
    m_sleptMs.fetch_add(ms);
    advanceMs(ms);
}

// A signalled event ends the pause before any time passes; otherwise the whole pause
// passes, as nothing else can signal while the test's time stands still.
bool FakeClock::sleepUnlessSignalled(Event& wake, uint32_t ms) {
    if (wake.wait(0)) {
        return true;
    }
    sleepMs(ms);
    return false;
}

void FakeClock::advanceMs(uint64_t ms) {
    std::lock_guard lock(m_mutex);
    // Unsigned arithmetic wraps the 32-bit tick count as the real one wraps.
    m_tick = static_cast<uint32_t>(m_tick + ms);
    m_counterNs = static_cast<int64_t>(static_cast<uint64_t>(m_counterNs) + ms * 1'000'000);
    m_utc = timeOfDayAt((millisecondOfDay(m_utc) + ms) % kMsPerDay);
    const uint64_t localMs = m_localMs + ms;
    m_localMs = static_cast<uint32_t>(localMs % 1000);
    m_local = advancedCalendar(m_local, localMs / 1000);
}

void FakeClock::setTickCountMs(uint32_t tick) {
    std::lock_guard lock(m_mutex);
    m_tick = tick;
}

void FakeClock::setPerformanceCounterNs(int64_t ns) {
    std::lock_guard lock(m_mutex);
    m_counterNs = ns;
}

void FakeClock::setUtcTimeOfDay(UtcTimeOfDay time) {
    std::lock_guard lock(m_mutex);
    m_utc = time;
}

void FakeClock::setLocalTime(const std::tm& time, uint32_t millisecond) {
    std::lock_guard lock(m_mutex);
    m_local = time;
    m_localMs = millisecond % 1000;
}

void FakeClock::failLocalTime(bool fail) {
    std::lock_guard lock(m_mutex);
    m_failLocal = fail;
}

}  // namespace platform
