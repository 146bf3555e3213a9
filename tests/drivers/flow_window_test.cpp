// The flow window of fast replay: frames in flight bounded, acknowledgements by trace
// offset, and the release after a quiet spell that keeps a replay from stalling.
#include "traffic/flow_window.h"

#include <gtest/gtest.h>

namespace cansim {
namespace {

constexpr uint64_t kMs = 1'000'000;

// Sends frames at offsets 1, 2, 3 ... ms while the window admits them at `nowNs`.
uint64_t sendWhileAdmitted(FlowWindow& flow, uint64_t& nextOffset, uint64_t nowNs) {
    uint64_t sent = 0;
    while (flow.admits(nowNs)) {
        flow.sent(++nextOffset * kMs, true);
        ++sent;
    }
    return sent;
}

TEST(FlowWindow, BoundsFramesInFlightUntilAcknowledged) {
    FlowWindow flow;
    flow.setWindow(4);
    uint64_t offset = 0;
    EXPECT_EQ(sendWhileAdmitted(flow, offset, 1), 4u);
    flow.acknowledge(2 * kMs);  // frames at 1 and 2 ms consumed
    EXPECT_EQ(sendWhileAdmitted(flow, offset, 2), 2u);
    flow.acknowledge(1 * kMs);  // acknowledgements never move back
    EXPECT_FALSE(flow.admits(3));
    CansimFlow state{};
    flow.snapshot(state);
    EXPECT_EQ(state.inFlight, 4u);
    EXPECT_EQ(state.framesSent, 6u);
    EXPECT_EQ(state.lastOffsetNs, 6 * kMs);
    EXPECT_EQ(state.acknowledgedNs, 2 * kMs);
}

// A reader that found the window shut may sleep; the acknowledgement that makes room is
// what tells it to read again, and only that one.
TEST(FlowWindow, SaysWhenAnAcknowledgementReopensAWindowThatRefused) {
    FlowWindow flow;
    flow.setWindow(2);
    uint64_t offset = 0;
    EXPECT_EQ(sendWhileAdmitted(flow, offset, 1), 2u);
    EXPECT_FALSE(flow.acknowledge(0));        // nothing consumed: still shut
    EXPECT_TRUE(flow.acknowledge(1 * kMs));   // room for one
    EXPECT_FALSE(flow.acknowledge(2 * kMs));  // no read was refused since
    flow.sent(++offset * kMs, true);
    flow.sent(++offset * kMs, true);
    EXPECT_FALSE(flow.admits(2));
    EXPECT_TRUE(flow.acknowledge(4 * kMs));
}

// Frames a library passes over (their interface feeds none of its channels) are never
// acknowledged: held in flight they would fill the window with frames that stall it.
TEST(FlowWindow, FramesPassedOverTakeNoRoom) {
    FlowWindow flow;
    flow.setWindow(2);
    for (uint64_t offset = 1; offset <= 100; ++offset) {
        ASSERT_TRUE(flow.admits(offset));
        flow.sent(offset * kMs, true);
        flow.passedOver();
    }
    CansimFlow state{};
    flow.snapshot(state);
    EXPECT_EQ(state.inFlight, 0u);
    EXPECT_EQ(state.framesSent, 100u);
}

TEST(FlowWindow, LetsAShareGoAfterAQuietSpellWithTheWindowFull) {
    FlowWindow flow;
    flow.setWindow(32);
    uint64_t offset = 0;
    const uint64_t start = 1000 * kMs;
    ASSERT_EQ(sendWhileAdmitted(flow, offset, start), 32u);
    EXPECT_FALSE(flow.admits(start + FlowWindow::kStallNs - 1));
    EXPECT_EQ(sendWhileAdmitted(flow, offset, start + FlowWindow::kStallNs), 32u / 16u);
    CansimFlow state{};
    flow.snapshot(state);
    EXPECT_EQ(state.stallReleases, 1u);
}

TEST(FlowWindow, WithoutAWindowEverythingGoesAndProgressIsStillKept) {
    FlowWindow flow;
    for (uint64_t i = 1; i <= 100; ++i) {
        ASSERT_TRUE(flow.admits(i));
        flow.sent(i * kMs, true);
    }
    flow.setWindow(2);
    flow.sent(5 * kMs, false);  // realtime pacing: progress only, never in flight
    CansimFlow state{};
    flow.snapshot(state);
    EXPECT_EQ(state.inFlight, 0u);
    EXPECT_EQ(state.lastOffsetNs, 5 * kMs);
}

}  // namespace
}  // namespace cansim
