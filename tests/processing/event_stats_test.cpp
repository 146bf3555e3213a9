// Events, the once-per-second statistics on the replaceable tick clock, and the
// declaration of the statistics channels.
#include "processing/event_stats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "decode_harness.h"
#include "platform/fake_clock.h"
#include "processing/statistics_channels.h"
#include "table_builder.h"

namespace {

using proctest::DecodeHarness;
using proctest::MakeFrame;
using proctest::TablesBuilder;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kSecond = 1'000'000'000;
constexpr uint64_t T0 = 5 * kSecond;
constexpr uint32_t X = 100'000;  // tick count when the first frame arrives

struct StatSample {
    uint64_t time;
    uint64_t value;
    bool operator==(const StatSample&) const = default;
};

void PrintTo(const StatSample& s, std::ostream* os) {
    *os << "{" << s.time << ", " << s.value << "}";
}

class Statistics : public ::testing::Test {
  protected:
    void SetUp() override {
        h.Load(TablesBuilder().Frame(0x100).Param({.periodNs = 100 * kMs}).Build());
    }

    // Frame n is at adapter time T0 + n * 100 ms, on its parameter's grid.
    void FrameAt(uint32_t tick, uint64_t n, uint16_t pending = 0) {
        clock->setTickCountMs(tick);
        STCanMsg_t frame = MakeFrame(0x100, T0 + n * 100 * kMs);
        frame.pending = pending;
        h.Decode(frame);
    }

    std::vector<StatSample> StatsOf(uint32_t channelId, size_t size) const {
        std::vector<StatSample> samples;
        for (const auto& call : h.host.CallsNamed("AddSamples")) {
            if (call.numbers.at(1) == channelId) {
                EXPECT_EQ(call.data.size(), size);
                proctest::Sample sample{call.time, channelId, call.data};
                samples.push_back({call.time, sample.Unsigned()});
            }
        }
        return samples;
    }

    platform::ScopedFakeClock clock;
    DecodeHarness h;
};

TEST_F(Statistics, OneSamplePairPerSecondOfTicksOnTheFirstFramesGrid) {
    for (uint32_t n = 0; n <= 25; ++n) {
        FrameAt(X + n * 100, n, static_cast<uint16_t>(n));
    }
    // Each sample counts the records sent since the previous one; the pending value is
    // the one of the frame being decoded when the second elapsed.
    EXPECT_EQ(StatsOf(STAT_CHANNEL_PERFORMANCE, 4),
              (std::vector<StatSample>{{T0 + kSecond, 10}, {T0 + 2 * kSecond, 10}}));
    EXPECT_EQ(StatsOf(STAT_CHANNEL_PENDING, 2),
              (std::vector<StatSample>{{T0 + kSecond, 10}, {T0 + 2 * kSecond, 20}}));
}

TEST_F(Statistics, PauseRestartsTheSlotAndTheCountCarriesOver) {
    for (uint32_t n = 0; n <= 5; ++n) {
        FrameAt(X + n * 100, n);
    }
    FrameAt(X + 3500, 6);  // more than 2 s of ticks: the slot ends, nothing is sent
    for (uint32_t n = 7; n <= 17; ++n) {
        FrameAt(X + 3600 + (n - 7) * 100, n);
    }
    // The new slot begins at frame 7's host time; its first sample carries all 17
    // records counted since the start, the pause's included.
    EXPECT_EQ(StatsOf(STAT_CHANNEL_PERFORMANCE, 4),
              (std::vector<StatSample>{{T0 + 700 * kMs + kSecond, 17}}));
}

struct ElapsedCase {
    uint32_t elapsed;  // ticks between the slot's first frame and the next frames
    std::vector<uint64_t> sampleTimes;
};

void PrintTo(const ElapsedCase& c, std::ostream* os) {
    *os << c.elapsed << " ms";
}

class StatisticsElapsed : public Statistics, public ::testing::WithParamInterface<ElapsedCase> {};

// Frames 1 and 2 are decoded `elapsed` ms after frame 0, frame 3 a second later. A slot
// that was kept sends at frame 3 (or ends there, beyond 2 s); a slot that ended at frame
// 1 was restarted by frame 2.
TEST_P(StatisticsElapsed, DecidesByTicksSinceTheSlotBegan) {
    const ElapsedCase c = GetParam();
    FrameAt(X, 0);
    FrameAt(X + c.elapsed, 1);
    FrameAt(X + c.elapsed, 2);
    FrameAt(X + c.elapsed + 1000, 3);
    std::vector<uint64_t> times;
    for (const StatSample& s : StatsOf(STAT_CHANNEL_PERFORMANCE, 4)) {
        times.push_back(s.time);
    }
    EXPECT_EQ(times, c.sampleTimes);
}

INSTANTIATE_TEST_SUITE_P(Table, StatisticsElapsed,
                         ::testing::Values(ElapsedCase{999, {T0 + kSecond}},
                                           ElapsedCase{1000, {T0 + kSecond, T0 + 2 * kSecond}},
                                           ElapsedCase{1999, {T0 + kSecond, T0 + 2 * kSecond}},
                                           ElapsedCase{2000,
                                                       {}},  // exactly 2000: neither sends nor ends
                                           ElapsedCase{2001, {T0 + 200 * kMs + kSecond}}));

TEST_F(Statistics, TickCountWrapAroundIsOneSecond) {
    FrameAt(0xFFFFFF00u, 0);
    FrameAt(0xFFFFFF00u + 1000, 1);  // wraps past 2^32
    EXPECT_EQ(StatsOf(STAT_CHANNEL_PERFORMANCE, 4), (std::vector<StatSample>{{T0 + kSecond, 1}}));
}

TEST_F(Statistics, FramesWithoutParametersProduceNoStatistics) {
    clock->setTickCountMs(X);
    h.Decode(MakeFrame(0x555, T0));
    clock->setTickCountMs(X + 1500);
    h.Decode(MakeFrame(0x555, T0 + kSecond));
    EXPECT_EQ(h.host.Count("AddSamples"), 0u);
}

// ---- events ---------------------------------------------------------------------------

struct EventFixture : ::testing::Test {
    DecodeHarness h;
    CTEventStats stats{h.shared, h.hostLink, h.log};
};

TEST_F(EventFixture, SameTimeIsSuppressedWhateverTheCode) {
    h.shared->ullClockTimeBase.store(1000);
    stats.RaiseEvent(50, 9);
    stats.RaiseEvent(50, 7);
    stats.RaiseEvent(60, 9);
    stats.RaiseEvent(50, 9);
    const auto events = h.host.CallsNamed("AddEvent");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].time, 1050u);
    EXPECT_EQ(events[0].session, 7u);
    EXPECT_EQ(events[0].numbers, (std::vector<double>{0, 9, 0, 0}));
    EXPECT_EQ(events[1].time, 1060u);
    EXPECT_EQ(events[2].time, 1050u);
    EXPECT_EQ(h.host.Count("GetLastErrorText"), 3u);
    EXPECT_TRUE(h.Log().empty());
}

TEST_F(EventFixture, HostErrorTextAfterAnEventIsLogged) {
    h.host.SetLastErrorText("Session is closed");
    stats.RaiseEvent(50, 9);
    EXPECT_EQ(h.Log(), (std::vector<std::string>{"Session is closed"}));
}

TEST_F(EventFixture, TwoOverflowsWithOneTimeStampRaiseEventNineOnce) {
    CTReceiveQueue queue;
    STCanMsg_t frame = MakeFrame(0x100, 777);
    for (int i = 0; i < 10002; ++i) {
        queue.Append(frame);
    }
    STCanMsg_t taken{};
    ASSERT_TRUE(queue.Take(taken, stats));
    queue.Append(frame);
    queue.Append(frame);
    ASSERT_TRUE(queue.Take(taken, stats));  // overflows again, same time stamp
    const auto events = h.host.CallsNamed("AddEvent");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 777u);
    EXPECT_EQ(events[0].numbers[1], 9);
}

// Both kinds of lost frames are counted in full and named apart; the record's 16-bit
// counter stops at its top instead of wrapping to a small number.
TEST_F(EventFixture, CountsFramesLostToTheBoundAndLateFramesApartWithoutWrapping) {
    stats.OnQueueOverflow(10, 3);
    stats.OnQueueOverflow(20, 4);
    for (int i = 0; i < 65537; ++i) {
        stats.CountLateFrame(1000);
    }
    EXPECT_EQ(stats.FramesLostToQueueBound(), 7u);
    EXPECT_EQ(stats.LateFrames(), 65537u);
    EXPECT_EQ(stats.DroppedFrames(), 65535u);
    stats.LogFrameLosses();
    EXPECT_EQ(h.Log().back(), "Frames lost to the queue bound: 7, late on the grid: 65537");
}

TEST_F(EventFixture, NoLossesNoLine) {
    stats.LogFrameLosses();
    EXPECT_TRUE(h.Log().empty());
}

// ---- statistics channels --------------------------------------------------------------

TEST(StatisticsChannels, DefinesGroupConversionsParametersAndTheList) {
    DecodeHarness h;
    h.host.SetLastErrorText("Group exists");
    DefineStatisticsChannels(*h.hostLink, *h.log);

    EXPECT_EQ(
        h.host.OpNames(),
        (std::vector<std::string>{"DefineGroup", "DefineConversion", "DefineParameter",
                                  "DefineConversion", "DefineParameter", "DefineConversion",
                                  "DefineParameter", "GetLastErrorText", "DeclareParameterList"}));
    const auto calls = h.host.Calls();
    EXPECT_EQ(calls[0].texts,
              (std::vector<std::string>{"Performance Statistic", "Performance Statistic"}));
    EXPECT_EQ(calls[0].numbers, (std::vector<double>{0}));

    struct Expected {
        const char* id;
        const char* name;
        const char* description;
        const char* conversion;
        double type, max, warnMax;
    };
    const Expected expected[] = {
        {"CANDroppedPktCnt:CAN", "CANDroppedPktCnt", "Counter of CAN dropped packets",
         "Conv_Dropped", 3, 65535.0, 1000.0},
        {"MetricPerformance:CAN", "PerformanceMetric", "Num of parameter processed in 1 sec",
         "Conv_METRIC_PERFORMANCE", 5, 2147483647.0, 0.0},
        {"PendingPktToProcess:CAN", "PendingPktToProcess", "No of pending packets in queue",
         "Conv_PENDING_PKT", 3, 65535.0, 1000.0},
    };
    for (size_t i = 0; i < 3; ++i) {
        const auto& conversion = calls[1 + 2 * i];
        const auto& parameter = calls[2 + 2 * i];
        EXPECT_EQ(conversion.texts, (std::vector<std::string>{expected[i].conversion, "", "%d"}));
        EXPECT_EQ(conversion.numbers, (std::vector<double>{0.0, 1.0, 0.0, 0.0, 0.0, 1.0}));
        EXPECT_EQ(parameter.texts, (std::vector<std::string>{
                                       expected[i].id, expected[i].conversion, expected[i].name,
                                       expected[i].description, "%d", expected[i].id}));
        EXPECT_EQ(parameter.numbers,
                  (std::vector<double>{expected[i].type, 0.0, expected[i].max, 0xFFFFFFFF, 0, 0.0,
                                       expected[i].warnMax, 1}));
        EXPECT_EQ(parameter.lists[0], (std::vector<std::string>{"Performance Statistic"}));
    }

    const auto& channels = calls[8].channels;
    ASSERT_EQ(channels.size(), 3u);
    const uint32_t ids[] = {65000, 65001, 65002};
    const uint32_t types[] = {3, 5, 3};
    const uint64_t periods[] = {17438, 1'000'000'000, 1'000'000'000};
    const uint32_t kinds[] = {0, 2, 2};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(channels[i].channelId, ids[i]);
        EXPECT_EQ(channels[i].identifier, expected[i].id);
        // The host keeps the identifier pointer: the same one as in DefineParameter.
        EXPECT_EQ(channels[i].identifierPointer, calls[2 + 2 * i].pointers[0]);
        EXPECT_EQ(channels[i].dataType, types[i]);
        EXPECT_EQ(channels[i].reserved, 0u);
        EXPECT_EQ(channels[i].periodNs, periods[i]);
        EXPECT_EQ(channels[i].kind, kinds[i]);
        EXPECT_EQ(channels[i].trailer, 0u);
    }
    EXPECT_EQ(h.Log(), (std::vector<std::string>{"Group exists"}));
}

}  // namespace
