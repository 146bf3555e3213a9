// The lap trigger: how the identifier text is read, and which frames count as laps.
#include "processing/lap_trigger.h"

#include <gtest/gtest.h>

#include "decode_harness.h"
#include "table_builder.h"

namespace {

using proctest::DecodeHarness;
using proctest::MakeFrame;
using proctest::TablesBuilder;

const char* const kPrefixWarning =
    "Warning: User has selected the lap trigger option but entered CAN ID as 0x";

struct TextCase {
    const char* text;
    uint32_t id;
    bool warns;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class LapTriggerText : public ::testing::TestWithParam<TextCase> {};

TEST_P(LapTriggerText, SetsTheIdentifier) {
    const TextCase c = GetParam();
    DecodeHarness h;
    CTLapTrigger lap;
    lap.Configure(true, c.text, *h.log);
    EXPECT_TRUE(lap.Enabled());
    EXPECT_EQ(lap.TriggerId(), c.id) << c.text;
    EXPECT_EQ(h.Log(),
              c.warns ? std::vector<std::string>{kPrefixWarning} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, LapTriggerText,
    ::testing::Values(TextCase{"0x1A0", 416, false}, TextCase{"0X1a0", 416, false},
                      TextCase{"416", 416, false}, TextCase{"0x", 0, true}, TextCase{"0X", 0, true},
                      TextCase{"0x1G", 0xFFFFFFFF, false}, TextCase{"0x 1", 0xFFFFFFFF, false},
                      TextCase{"12ab", 12, false}, TextCase{"", 0, false}, TextCase{"x", 0, false},
                      // Only the last eight digits count.
                      TextCase{"0x123456789", 0x23456789, false},
                      // atoi's reading, without its overflow.
                      TextCase{" 42", 42, false}, TextCase{"-1", 0xFFFFFFFF, false},
                      TextCase{"99999999999", 0x7FFFFFFF, false}));

TEST(LapTrigger, DisabledTriggerReadsNoTextAndWarnsNothing) {
    DecodeHarness h;
    CTLapTrigger lap;
    lap.Configure(false, "0x", *h.log);
    EXPECT_FALSE(lap.Enabled());
    EXPECT_EQ(lap.TriggerId(), 0u);
    EXPECT_TRUE(h.Log().empty());
}

class LapFrames : public ::testing::Test {
  protected:
    void Configure(bool enabled, const char* text) {
        h.lapTrigger.Configure(enabled, text, *h.log);
        h.Load(TablesBuilder(2).Frame(0x100, 0).Param({}).Build());
    }
    DecodeHarness h;
};

TEST_F(LapFrames, LapsAreNumberedFromOneWithinTheAcquisition) {
    Configure(true, "0x1A0");
    h.shared->ullClockTimeBase.store(1'000);
    for (uint64_t t : {10, 20, 30}) {
        h.Decode(MakeFrame(0x1A0, t, {}, 8, static_cast<uint8_t>(t == 20 ? 1 : 0)));
    }
    const auto laps = h.host.CallsNamed("AddLapTrigger");
    ASSERT_EQ(laps.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(laps[i].time, 1'000 + 10 * (i + 1));
        EXPECT_EQ(laps[i].session, 7u);
        EXPECT_EQ(laps[i].numbers, (std::vector<double>{double(i + 1), 2}));
    }
    EXPECT_EQ(h.Log(), (std::vector<std::string>{"Lap trigger 1 occured", "Lap trigger 2 occured",
                                                 "Lap trigger 3 occured"}));
}

// The host takes a 32-bit lap number: lap 65536 follows lap 65535 instead of lap 0.
TEST_F(LapFrames, LapNumbersGoOnPastSixteenBits) {
    Configure(true, "0x1A0");
    for (uint64_t t = 1; t <= 65536; ++t) {
        h.lapTrigger.Test(MakeFrame(0x1A0, t), *h.shared, *h.hostLink, *h.log);
    }
    EXPECT_EQ(h.host.CallsNamed("AddLapTrigger").back().numbers[0], 65536.0);
    EXPECT_EQ(h.Log().back(), "Lap trigger 65536 occured");
}

TEST_F(LapFrames, IdentifierWithParametersOnItsBusIsData) {
    Configure(true, "0x100");
    h.Decode(MakeFrame(0x100, 10, {}, 8, 0));  // has parameters on bus 0: data
    h.Decode(MakeFrame(0x100, 20, {}, 8, 1));  // none on bus 1: a lap
    h.Decode(MakeFrame(0x100, 30, {}, 8, 2));  // beyond the bus table: ignored
    EXPECT_EQ(h.Samples().size(), 1u);
    EXPECT_EQ(h.host.Count("AddLapTrigger"), 1u);
}

TEST_F(LapFrames, DisabledTriggerIgnoresTheIdentifier) {
    Configure(false, "0x1A0");
    h.Decode(MakeFrame(0x1A0, 10));
    EXPECT_EQ(h.host.Count("AddLapTrigger"), 0u);
    EXPECT_TRUE(h.Log().empty());
}

// A bare "0x" leaves identifier 0, so frames with identifier 0 and no parameters count.
TEST_F(LapFrames, BarePrefixMakesIdentifierZeroTheTrigger) {
    Configure(true, "0x");
    h.Decode(MakeFrame(0, 10));
    EXPECT_EQ(h.host.Count("AddLapTrigger"), 1u);
}

}  // namespace
