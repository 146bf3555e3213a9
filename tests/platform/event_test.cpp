// Events: manual against automatic reset, time-outs, and the notification event that a
// driver library signals through its native handle from its own thread.
#include "platform/event.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <thread>

#include "platform/wait.h"

namespace {

struct ResetCase {
    bool manualReset;
    bool stillSignaledAfterWait;
};

class EventResetTest : public testing::TestWithParam<ResetCase> {};

TEST_P(EventResetTest, WaitConsumesOnlyAnAutomaticResetSignal) {
    platform::Event event(GetParam().manualReset, false);
    EXPECT_FALSE(event.wait(0));
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_EQ(event.wait(0), GetParam().stillSignaledAfterWait);
    event.set();
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST_P(EventResetTest, InitialStateAndWaitFromAnotherThread) {
    platform::Event initiallySet(GetParam().manualReset, true);
    EXPECT_TRUE(initiallySet.wait(0));

    platform::Event event(GetParam().manualReset, false);
    EXPECT_FALSE(event.wait(5)) << "an unsignalled event times out";
    bool woke = false;
    std::thread waiter([&] { woke = event.wait(platform::kInfinite); });
    event.set();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(event.wait(0), GetParam().stillSignaledAfterWait);
}

INSTANTIATE_TEST_SUITE_P(Resets, EventResetTest,
                         testing::Values(ResetCase{true, true}, ResetCase{false, false}),
                         [](const auto& info) {
                             return info.param.manualReset ? "Manual" : "Automatic";
                         });

// What a driver library does with the handle it was given: SetEvent on Windows, an 8-byte 1
// written to the eventfd on POSIX.
void signalAsDriver(intptr_t handle) {
#ifdef _WIN32
    ASSERT_NE(SetEvent(reinterpret_cast<HANDLE>(handle)), 0);
#else
    const uint64_t one = 1;
    ASSERT_EQ(write(static_cast<int>(handle), &one, sizeof one), 8);
#endif
}

TEST(NotificationEventTest, DriverThreadSignalsThroughTheDescriptor) {
    auto event = platform::NotificationEvent::create();
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(event->wait(5));

    std::thread driver([handle = event->nativeHandle()] { signalAsDriver(handle); });
    EXPECT_TRUE(event->wait(platform::kInfinite));
    driver.join();
    EXPECT_FALSE(event->wait(0)) << "the wait that saw the signal resets the event";
}

TEST(NotificationEventTest, SignalsBeforeAWaitCountAsOne) {
    auto event = platform::NotificationEvent::create();
    ASSERT_NE(event, nullptr);
    signalAsDriver(event->nativeHandle());
    event->set();
    EXPECT_TRUE(event->wait(0));
    EXPECT_FALSE(event->wait(0));
}

}  // namespace
