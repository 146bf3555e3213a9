// One contract for every clock (the system's and the fake), then what only the fake
// promises: time moves when told, all readings together, and sleeping moves it.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/fake_clock.h"

namespace {

struct SystemClockSubject {
    platform::Clock& clock() { return platform::clock(); }
};

struct FakeClockSubject {
    platform::ScopedFakeClock installed;
    platform::Clock& clock() { return platform::clock(); }
};

template <typename Subject>
class ClockContractTest : public testing::Test {
  protected:
    Subject subject;
};

using ClockSubjects = testing::Types<SystemClockSubject, FakeClockSubject>;
TYPED_TEST_SUITE(ClockContractTest, ClockSubjects);

TYPED_TEST(ClockContractTest, CounterRunsInNanosecondsAndNeverGoesBack) {
    platform::Clock& clock = this->subject.clock();
#ifdef _WIN32
    // Whatever QueryPerformanceFrequency reports (10 MHz under Wine); the fake keeps 1 GHz.
    EXPECT_GT(clock.performanceFrequency(), 0);
#else
    EXPECT_EQ(clock.performanceFrequency(), 1'000'000'000);
#endif
    const int64_t first = clock.performanceCounter();
    EXPECT_GE(clock.performanceCounter(), first);
}

#ifdef _WIN32
// GetTickCount moves in steps of the system timer (up to 16 ms): a shorter pause may leave it
// where it was.
constexpr uint32_t kTickStepMs = 16;
#else
constexpr uint32_t kTickStepMs = 0;
#endif

TYPED_TEST(ClockContractTest, SleepingMovesTickAndCounterAtLeastThatFar) {
    platform::Clock& clock = this->subject.clock();
    const uint32_t tick = clock.tickCountMs();
    const int64_t counter = clock.performanceCounter();
    clock.sleepMs(0);
    clock.sleepMs(3 + kTickStepMs);
    // Unsigned subtraction measures across a wrap of the tick count.
    EXPECT_GE(static_cast<uint32_t>(clock.tickCountMs() - tick), 3u);
    EXPECT_GE(clock.performanceCounter() - counter,
              (3 + kTickStepMs) * clock.performanceFrequency() / 1000);
}

TYPED_TEST(ClockContractTest, TimesOfDayAreInRange) {
    platform::Clock& clock = this->subject.clock();
    const platform::UtcTimeOfDay utc = clock.utcTimeOfDay();
    EXPECT_TRUE(utc.hour >= 0 && utc.hour < 24 && utc.minute >= 0 && utc.minute < 60 &&
                utc.second >= 0 && utc.second < 61 && utc.millisecond >= 0 &&
                utc.millisecond < 1000);
    std::tm local{};
    uint32_t millisecond = 1000;
    ASSERT_TRUE(clock.localTime(local, millisecond));
    EXPECT_LT(millisecond, 1000u);
    EXPECT_TRUE(local.tm_mon >= 0 && local.tm_mon < 12 && local.tm_mday >= 1 &&
                local.tm_mday <= 31 && local.tm_hour < 24 && local.tm_year > 100);
}

TEST(FakeClockTest, ScopedFakeClockIsInForceOnlyInItsScope) {
    platform::Clock* system = &platform::clock();
    {
        platform::ScopedFakeClock fake;
        EXPECT_EQ(&platform::clock(), &*fake);
    }
    EXPECT_EQ(&platform::clock(), system);
}

TEST(FakeClockTest, AdvanceMovesEveryReadingTogetherAcrossWraps) {
    platform::FakeClock clock;
    clock.setTickCountMs(0xFFFFFFF0u);
    clock.setPerformanceCounterNs(5'000'000'000);
    clock.setUtcTimeOfDay({23, 59, 59, 990});
    std::tm newYearsEve{};
    newYearsEve.tm_year = 2023 - 1900;
    newYearsEve.tm_mon = 11;
    newYearsEve.tm_mday = 31;
    newYearsEve.tm_hour = 23;
    newYearsEve.tm_min = 59;
    newYearsEve.tm_sec = 59;
    clock.setLocalTime(newYearsEve, 990);

    clock.advanceMs(20);

    EXPECT_EQ(clock.tickCountMs(), 4u);
    EXPECT_EQ(clock.performanceCounter(), 5'020'000'000);
    const platform::UtcTimeOfDay utc = clock.utcTimeOfDay();
    EXPECT_EQ((std::vector<int>{utc.hour, utc.minute, utc.second, utc.millisecond}),
              (std::vector<int>{0, 0, 0, 10}));
    std::tm local{};
    uint32_t millisecond = 0;
    ASSERT_TRUE(clock.localTime(local, millisecond));
    EXPECT_EQ(
        (std::vector<int>{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, local.tm_wday, local.tm_yday}),
        (std::vector<int>{2024, 1, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(millisecond, 10u);
}

TEST(FakeClockTest, SleepAdvancesAndIsCounted) {
    platform::FakeClock clock;
    const uint32_t tick = clock.tickCountMs();
    clock.sleepMs(0);
    clock.sleepMs(250);
    EXPECT_EQ(clock.tickCountMs() - tick, 250u);
    EXPECT_EQ(clock.sleepCalls(), 2u);
    EXPECT_EQ(clock.totalSleptMs(), 250u);
}

TEST(FakeClockTest, LocalTimeFailureCanBeInjected) {
    platform::FakeClock clock;
    std::tm local{};
    uint32_t millisecond = 0;
    clock.failLocalTime(true);
    EXPECT_FALSE(clock.localTime(local, millisecond));
    clock.failLocalTime(false);
    EXPECT_TRUE(clock.localTime(local, millisecond));
}

TEST(FakeClockTest, ReadersAndSleepersOnSeveralThreadsShareOneTime) {
    platform::ScopedFakeClock fake;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] {
            for (int step = 0; step < 100; ++step) {
                platform::clock().sleepMs(1);
                std::tm local{};
                uint32_t millisecond = 0;
                platform::clock().localTime(local, millisecond);
                platform::clock().utcTimeOfDay();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(fake->totalSleptMs(), 400u);
    EXPECT_EQ(fake->performanceCounter(), 1'000'000'000 + 400'000'000);
}

}  // namespace
