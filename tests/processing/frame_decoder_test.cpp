// Signal decoding: payload assembly, extraction and the sizes sent, the time grid, the
// multiplexer filters, unknown buses and identifiers, and the decoded flags.
#include "processing/frame_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "decode_harness.h"
#include "table_builder.h"

namespace {

using proctest::DecodeHarness;
using proctest::MakeFrame;
using proctest::MuxField;
using proctest::Signal;
using proctest::TablesBuilder;

constexpr int64_t kMs = 1'000'000;
constexpr uint64_t T0 = 1'000'000'000;
const std::array<uint8_t, 8> kBytes = {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0x78, 0x9A};

// ---- assembly and extraction ----------------------------------------------------------

// The frame as a family's binding queues it: Vector puts the frame's length in `length`,
// PCAN puts 8 there and the frame's own length in `srcLength`.
STCanMsg_t FrameOfFamily(int32_t family, uint32_t canId, uint64_t time, uint8_t frameBytes) {
    STCanMsg_t frame = MakeFrame(canId, time, kBytes, family == 0 ? frameBytes : 8);
    if (family != 0) {
        frame.srcLength = frameBytes;
    }
    return frame;
}

struct LengthCase {
    int32_t family;  // 0 Vector, 1 PCAN
    uint8_t frameBytes;
    std::vector<std::pair<uint32_t, uint64_t>> samples;  // channel, value
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << (c.family == 0 ? "Vector" : "PCAN") << " frame of " << int(c.frameBytes) << " bytes";
}

class FrameLength : public ::testing::TestWithParam<LengthCase> {};

// Every byte is read where an 8-byte frame has it, in both orders and on both families; a
// record whose bits lie beyond the bytes the frame carried gives no sample in that frame.
TEST_P(FrameLength, ReadsEachByteInPlaceAndNothingBeyondTheFrame) {
    const LengthCase c = GetParam();
    DecodeHarness h;
    h.shared->nCardFamily.store(c.family);
    h.Load(TablesBuilder()
               .Frame(0x100)
               .Param({.shift = 56, .bits = 8, .lsbFirst = false})  // byte 0
               .Param({.shift = 24, .bits = 8, .lsbFirst = false})  // byte 4
               .Param({.shift = 0, .bits = 8, .lsbFirst = true})    // byte 0
               .Param({.shift = 32, .bits = 8, .lsbFirst = true})   // byte 4
               .Build());
    h.Decode(FrameOfFamily(c.family, 0x100, T0, c.frameBytes));
    std::vector<std::pair<uint32_t, uint64_t>> samples;
    for (const auto& sample : h.Samples()) {
        samples.emplace_back(sample.channelId, sample.Unsigned());
    }
    EXPECT_EQ(samples, c.samples);
    EXPECT_EQ(h.decoder->EventStats().ProcessedSamples(), c.samples.size());
}

std::vector<LengthCase> LengthCases() {
    const std::vector<std::pair<uint32_t, uint64_t>> all = {
        {1, 0xAB}, {2, 0x34}, {3, 0xAB}, {4, 0x34}};
    const std::vector<std::pair<uint32_t, uint64_t>> firstBytes = {{1, 0xAB}, {3, 0xAB}};
    std::vector<LengthCase> cases;
    for (const int32_t family : {0, 1}) {
        cases.push_back({family, 8, all});
        cases.push_back({family, 5, all});
        cases.push_back({family, 4, firstBytes});
        cases.push_back({family, 1, firstBytes});
        cases.push_back({family, 0, {}});
        // A length code above 8: the record holds 8 bytes, all of them are read.
        cases.push_back({family, 15, all});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, FrameLength, ::testing::ValuesIn(LengthCases()));

// A frame too short for some records still moves their grids on: their next full frame is
// on time, not late, both where a frame's records share one grid and where they are
// walked one by one.
TEST(FrameDecoder, ShortFrameKeepsTheGridOfTheRecordsItCannotHold) {
    for (const bool sharedGrids : {true, false}) {
        SCOPED_TRACE(sharedGrids);
        DecodeHarness h;
        h.Load(TablesBuilder()
                   .Frame(0x100)
                   .Param({.shift = 0, .bits = 8})
                   .Param({.shift = 32, .bits = 8})
                   .Build(),
               sharedGrids);
        for (int n = 0; n < 6; ++n) {
            h.Decode(MakeFrame(0x100, T0 + n * 10 * kMs, kBytes, n % 3 == 1 ? 4 : 8));
        }
        std::vector<uint64_t> times1;
        for (const auto& sample : h.SamplesOf(1)) {
            times1.push_back(sample.time);
        }
        std::vector<uint64_t> times2;
        for (const auto& sample : h.SamplesOf(2)) {
            times2.push_back(sample.time);
        }
        EXPECT_EQ(times1, (std::vector<uint64_t>{T0, T0 + 10 * kMs, T0 + 20 * kMs, T0 + 30 * kMs,
                                                 T0 + 40 * kMs, T0 + 50 * kMs}));
        EXPECT_EQ(times2, (std::vector<uint64_t>{T0, T0 + 20 * kMs, T0 + 30 * kMs, T0 + 50 * kMs}));
        EXPECT_EQ(h.decoder->EventStats().LateFrames(), 0u);
    }
}

// A frame too short to hold its multiplexer value gives no sample of a multiplexed record,
// though its own bits are there; the frame's other records are read.
TEST(FrameDecoder, MuxValueBeyondTheFrameSelectsNoPage) {
    DecodeHarness h;
    h.Load(TablesBuilder()
               .Frame(0x100, 0, MuxField{.startBit = 48, .bitLength = 8})
               .Param({.shift = 0, .bits = 8, .hasMux = true, .muxValue = 0x78})
               .Param({.shift = 8, .bits = 8})
               .Build());
    h.Decode(MakeFrame(0x100, T0, kBytes, 4));
    h.Decode(MakeFrame(0x100, T0 + 10 * kMs, kBytes, 7));
    const auto samples = h.Samples();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].channelId, 2u);
    EXPECT_EQ(samples[1].channelId, 1u);
    EXPECT_EQ(samples[1].Unsigned(), 0xABu);
    EXPECT_EQ(samples[2].channelId, 2u);
}

// A frame with many records on one grid: every one arrives, in record order.
TEST(FrameDecoder, ManyRecordsOfOneFrameArriveInRecordOrder) {
    constexpr uint32_t kRecords = 40;
    TablesBuilder tables;
    tables.Frame(0x100);
    for (uint32_t bit = 0; bit < kRecords; ++bit) {
        tables.Param({.shift = static_cast<int>(bit), .bits = 1});
    }
    DecodeHarness h;
    h.Load(tables.Build());
    h.Decode(MakeFrame(0x100, T0, kBytes));
    uint64_t lsbFirst = 0;
    std::memcpy(&lsbFirst, kBytes.data(), sizeof(lsbFirst));
    const auto samples = h.Samples();
    ASSERT_EQ(samples.size(), kRecords);
    for (uint32_t bit = 0; bit < kRecords; ++bit) {
        EXPECT_EQ(samples[bit].channelId, bit + 1);
        EXPECT_EQ(samples[bit].Unsigned(), (lsbFirst >> bit) & 1) << "bit " << bit;
    }
}

TEST(FrameDecoder, PcanFramesUseTheCounterBase) {
    DecodeHarness h;
    h.shared->nCardFamily.store(1);
    h.shared->ullCounterTimeBase.store(400);
    h.shared->ullClockTimeBase.store(5'000);
    h.Load(TablesBuilder().Frame(0x100).Param({.shift = 0, .bits = 8, .lsbFirst = false}).Build());
    h.Decode(FrameOfFamily(1, 0x100, T0, 8));
    const auto samples = h.Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].Unsigned(), 0x9Au);
    EXPECT_EQ(samples[0].time, T0 - 400 + 5'000);
}

TEST(FrameDecoder, VectorHostTimeAddsTheClockBase) {
    DecodeHarness h;
    h.shared->ullCounterTimeBase.store(400);
    h.shared->ullClockTimeBase.store(5'000);
    h.Load(TablesBuilder().Frame(0x100).Param({}).Build());
    h.Decode(MakeFrame(0x100, T0, kBytes));
    ASSERT_EQ(h.Samples().size(), 1u);
    EXPECT_EQ(h.Samples()[0].time, T0 + 5'000);
}

struct SizeCase {
    const char* what;
    Signal signal;
    uint64_t fieldValue;  // placed little-endian at bit 0 of the frame
    size_t size;
    int64_t hostReads;  // as the host reads the bytes with the channel's signedness
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.what;
}

class SentValue : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SentValue, HasTheSizeAndValueTheHostExpects) {
    const SizeCase c = GetParam();
    DecodeHarness h;
    h.Load(TablesBuilder().Frame(0x100).Param(c.signal).Build());
    std::array<uint8_t, 8> data{};
    for (int i = 0; i < 8; ++i) {
        data[i] = static_cast<uint8_t>(c.fieldValue >> (8 * i));
    }
    h.Decode(MakeFrame(0x100, T0, data));
    const auto samples = h.Samples();
    ASSERT_EQ(samples.size(), 1u) << c.what;
    EXPECT_EQ(samples[0].bytes.size(), c.size) << c.what;
    const int64_t read =
        c.signal.valueKind == 0 ? samples[0].Signed() : static_cast<int64_t>(samples[0].Unsigned());
    EXPECT_EQ(read, c.hostReads) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SentValue,
    ::testing::Values(
        SizeCase{"17 bits in size 2: low 16 bits",
                 {.bits = 17, .valueKind = 1, .byteCount = 2},
                 0x1ABCD,
                 2,
                 0xABCD},
        SizeCase{"unsigned 12 bits", {.bits = 12, .valueKind = 1}, 0xFFF, 2, 4095},
        SizeCase{"size 3 is sent as 4", {.bits = 24, .valueKind = 1}, 0xABCDEF, 4, 0xABCDEF},
        SizeCase{
            "size 8 is sent as 4", {.bits = 64, .valueKind = 1}, 0x1122334455667788, 4, 0x55667788},
        // Signed fields are sign-extended from their bit length to the size sent.
        SizeCase{"signed 12 bits all ones", {.bits = 12, .valueKind = 0}, 0xFFF, 2, -1},
        SizeCase{"signed 12 bits minimum", {.bits = 12, .valueKind = 0}, 0x800, 2, -2048},
        SizeCase{"signed 12 bits maximum", {.bits = 12, .valueKind = 0}, 0x7FF, 2, 2047},
        SizeCase{"signed 1 bit", {.bits = 1, .valueKind = 0}, 0x1, 1, -1},
        SizeCase{"signed 4 bits", {.bits = 4, .valueKind = 0}, 0x8, 1, -8},
        SizeCase{"signed 8 bits", {.bits = 8, .valueKind = 0}, 0x80, 1, -128},
        SizeCase{"signed 16 bits", {.bits = 16, .valueKind = 0}, 0x8000, 2, -32768},
        SizeCase{"signed 17 bits in 4 bytes", {.bits = 17, .valueKind = 0}, 0x10000, 4, -65536},
        SizeCase{"signed 32 bits", {.bits = 32, .valueKind = 0}, 0x80000000, 4, INT32_MIN},
        SizeCase{"signed 17 bits cut to size 2",
                 {.bits = 17, .valueKind = 0, .byteCount = 2},
                 0x17FFF,
                 2,
                 0x7FFF}));

TEST(FrameDecoder, FloatKindConvertsTheRawNumber) {
    DecodeHarness h;
    h.Load(TablesBuilder().Frame(0x100).Param({.bits = 32, .valueKind = 2}).Build());
    h.Decode(MakeFrame(0x100, T0, {3, 0, 0, 0}));
    // The IEEE pattern of 1.0 is sent as the number it reads as, not as 1.0.
    h.Decode(MakeFrame(0x100, T0 + 10 * kMs, {0x00, 0x00, 0x80, 0x3F}));
    const auto samples = h.Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].bytes.size(), 4u);
    EXPECT_EQ(samples[0].Float(), 3.0f);
    EXPECT_EQ(samples[1].Float(), 1065353216.0f);
}

TEST(FrameDecoder, UnknownValueKindIsLoggedPerFrameAndCounted) {
    DecodeHarness h;
    h.Load(TablesBuilder().Frame(0x100).Param({.valueKind = 7}).Param({}).Build());
    h.Decode(MakeFrame(0x100, T0, kBytes));
    h.Decode(MakeFrame(0x100, T0 + 10 * kMs, kBytes));
    EXPECT_EQ(h.SamplesOf(1).size(), 0u);
    EXPECT_EQ(h.SamplesOf(2).size(), 2u);
    EXPECT_EQ(h.Log(),
              (std::vector<std::string>{"Error: Unknown data type found for channel ID = 1",
                                        "Error: Unknown data type found for channel ID = 1"}));
    EXPECT_EQ(h.decoder->EventStats().ProcessedSamples(), 4u);
}

// A field shifted beyond the word reads 0 rather than the undefined result of the shift.
TEST(FrameDecoder, FieldOutsideTheWordReadsZero) {
    DecodeHarness h;
    h.Load(TablesBuilder().Frame(0x100).Param({.shift = 70, .bits = 8}).Build());
    h.Decode(MakeFrame(0x100, T0, kBytes));
    ASSERT_EQ(h.Samples().size(), 1u);
    EXPECT_EQ(h.Samples()[0].Unsigned(), 0u);
}

// ---- time grid ------------------------------------------------------------------------

TEST(FrameDecoder, FollowsTheGridWithRepeatsAndLateFrames) {
    DecodeHarness h;
    h.Load(TablesBuilder().Frame(0x100).Param({.periodNs = 10 * kMs}).Build());
    const uint64_t frames[] = {T0, 1'000'500'000, 1'009'000'000, 1'030'000'000, 1'031'000'000};
    for (const uint64_t t : frames) {
        h.Decode(MakeFrame(0x100, t, kBytes));
    }
    // First at its own time; repeat skipped; early frame on the next slot; late frame
    // dropped; the frame after it starts a new grid at its own time.
    std::vector<uint64_t> times;
    for (const auto& s : h.Samples()) {
        times.push_back(s.time);
    }
    EXPECT_EQ(times, (std::vector<uint64_t>{T0, 1'010'000'000, 1'031'000'000}));
    EXPECT_EQ(h.decoder->EventStats().DroppedFrames(), 1);
    EXPECT_EQ(h.decoder->Timing(0).lastPeriodTime, 1'031'000'000);
}

TEST(FrameDecoder, SubSampledParameterTakesEveryFifthSlot) {
    DecodeHarness h;
    h.Load(TablesBuilder()
               .Frame(0x100)
               .Param({.periodNs = 10 * kMs, .subPeriodNs = 50 * kMs})
               .Build());
    for (int i = 0; i <= 10; ++i) {
        h.Decode(MakeFrame(0x100, T0 + i * 10 * kMs, kBytes));
    }
    std::vector<uint64_t> times;
    for (const auto& s : h.Samples()) {
        times.push_back(s.time);
    }
    EXPECT_EQ(times, (std::vector<uint64_t>{T0, T0 + 50 * kMs, T0 + 100 * kMs}));
}

TEST(FrameDecoder, FirstFrameSetsEveryParametersGridAtItsOwnTime) {
    DecodeHarness h;
    h.Load(TablesBuilder().Frame(0x100).Param({}).Param({}).Frame(0x200).Param({}).Build());
    h.Decode(MakeFrame(0x100, T0 + 3, kBytes));
    h.Decode(MakeFrame(0x200, T0 + 7, kBytes));
    CTFrameDecoder& decoder = *h.decoder;
    EXPECT_EQ(decoder.Timing(0).lastPeriodTime, int64_t(T0 + 3));
    EXPECT_EQ(decoder.Timing(1).lastPeriodTime, int64_t(T0 + 3));
    EXPECT_EQ(decoder.Timing(2).lastPeriodTime, int64_t(T0 + 7));
    EXPECT_EQ(decoder.Timing(2).lastSampleTime, int64_t(T0 + 7));
    ASSERT_EQ(h.Samples().size(), 3u);
    EXPECT_EQ(h.Samples()[2].time, T0 + 7);
}

// The second record of a frame reuses the grid time the first one found, even where its
// own rate would place the frame elsewhere; a sub-sampled record works out its own.
TEST(FrameDecoder, RecordsOfOneFrameShareTheSlotTime) {
    DecodeHarness h;
    h.Load(TablesBuilder()
               .Frame(0x100)
               .Param({.periodNs = 10 * kMs})
               .Param({.periodNs = 20 * kMs})
               .Param({.periodNs = 10 * kMs, .subPeriodNs = 20 * kMs})
               .Build());
    h.Decode(MakeFrame(0x100, T0, kBytes));
    h.Decode(MakeFrame(0x100, T0 + 9 * kMs, kBytes));
    ASSERT_EQ(h.SamplesOf(2).size(), 2u);
    EXPECT_EQ(h.SamplesOf(1)[1].time, T0 + 10 * kMs);
    EXPECT_EQ(h.SamplesOf(2)[1].time, T0 + 10 * kMs);
    // The sub-sampled record: L + 20 ms - 10 ms < T is false, so a repeat of its slot.
    EXPECT_EQ(h.SamplesOf(3).size(), 1u);
}

TEST(FrameDecoder, SampleNotLaterThanTheLastOneIsSkipped) {
    DecodeHarness h;
    h.Load(TablesBuilder().Frame(0x100).Param({}).Build());
    h.decoder->Timing(0).lastSampleTime = int64_t(T0 + 500 * kMs);
    h.Decode(MakeFrame(0x100, T0, kBytes));
    EXPECT_TRUE(h.Samples().empty());
    EXPECT_EQ(h.decoder->Timing(0).lastPeriodTime, int64_t(T0));
    EXPECT_EQ(h.decoder->EventStats().ProcessedSamples(), 0u);
}

TEST(FrameDecoder, RejectionsSendOneRecordPerFrameTimeAndEventSevenOnce) {
    DecodeHarness h;
    h.Load(TablesBuilder().Frame(0x100).Param({}).Param({}).Param({}).Build());
    h.Decode(MakeFrame(0x100, T0, kBytes));
    h.Decode(MakeFrame(0x100, T0 + 50 * kMs, kBytes));  // late: 3 drops, one record
    h.Decode(MakeFrame(0x100, T0 + 60 * kMs, kBytes));  // new grid
    h.Decode(MakeFrame(0x100, T0 + 90 * kMs, kBytes));  // late again

    EXPECT_EQ(h.decoder->EventStats().DroppedFrames(), 6);
    const auto records = h.host.CallsNamed("AddRecord");
    ASSERT_EQ(records.size(), 2u);
    const uint64_t lateTimes[] = {T0 + 50 * kMs, T0 + 90 * kMs};
    // The counter after the increment that sent the record: it counts on across records.
    const uint16_t counters[] = {1, 4};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i].time, lateTimes[i]);
        EXPECT_EQ(records[i].numbers, (std::vector<double>{65000, double(i + 1), 0, 24}));
        std::vector<uint8_t> expected(24, 0);
        expected[0] = static_cast<uint8_t>(counters[i]);
        EXPECT_EQ(records[i].data, expected);
    }
    const auto events = h.host.CallsNamed("AddEvent");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, T0 + 50 * kMs);
    EXPECT_EQ(events[0].numbers, (std::vector<double>{0, 7, 0, 0}));
    EXPECT_EQ(h.SamplesOf(1).size(), 2u);
}

// ---- multiplexer ----------------------------------------------------------------------

TEST(FrameDecoder, PlainAndWildcardMultiplexerFilters) {
    DecodeHarness h;
    const MuxField mux{.startBit = 0, .bitLength = 8, .order = LSB_FIRST, .idCount = 3};
    h.Load(TablesBuilder()
               .Frame(0x100, 0, mux)
               .Param({.shift = 8, .hasMux = true, .muxValue = 1})
               .Param({.shift = 16, .hasMux = true, .muxValue = 2})
               .Param({.shift = 24})
               // Wildcard 1x: tested against the value remembered from the plain match.
               .Param({.shift = 32,
                       .hasMux = true,
                       .wildcard = true,
                       .muxMask = 0b10,
                       .muxWildValue = 0b10})
               .Build());
    h.Decode(MakeFrame(0x100, T0, {2, 0x11, 0x22, 0x33, 0x44}));
    h.Decode(MakeFrame(0x100, T0 + 10 * kMs, {1, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(h.SamplesOf(1).size(), 1u);
    EXPECT_EQ(h.SamplesOf(1)[0].Unsigned(), 0x55u);
    ASSERT_EQ(h.SamplesOf(2).size(), 1u);
    EXPECT_EQ(h.SamplesOf(2)[0].Unsigned(), 0x22u);
    EXPECT_EQ(h.SamplesOf(3).size(), 2u);
    ASSERT_EQ(h.SamplesOf(4).size(), 1u);
    EXPECT_EQ(h.SamplesOf(4)[0].time, T0);
}

TEST(FrameDecoder, WildcardBeforeAnyPlainMatchSeesZero) {
    DecodeHarness h;
    const MuxField mux{.startBit = 0, .bitLength = 4, .idCount = 2};
    h.Load(TablesBuilder()
               .Frame(0x100, 0, mux)
               .Param({.hasMux = true, .wildcard = true, .muxMask = 0b11, .muxWildValue = 0})
               .Param({.hasMux = true, .wildcard = true, .muxMask = 0b11, .muxWildValue = 3})
               .Build());
    h.Decode(MakeFrame(0x100, T0, {3}));
    EXPECT_EQ(h.SamplesOf(1).size(), 1u);
    EXPECT_EQ(h.SamplesOf(2).size(), 0u);
}

TEST(FrameDecoder, MostSignificantFirstMuxFieldAndUnfilteredFrames) {
    DecodeHarness h;
    // Mux in the first byte on the bus: bits 56..63 of the most-significant-first value.
    h.Load(TablesBuilder()
               .Frame(0x100, 0, {.startBit = 56, .bitLength = 8, .order = MSB_FIRST, .idCount = 2})
               .Param({.hasMux = true, .muxValue = 0xAB})
               .Param({.hasMux = true, .muxValue = 0x01})
               // Without a mux field a record's mux ID does not filter.
               .Frame(0x200)
               .Param({.hasMux = true, .muxValue = 5})
               .Build());
    h.Decode(MakeFrame(0x100, T0, kBytes));
    h.Decode(MakeFrame(0x200, T0, kBytes));
    EXPECT_EQ(h.SamplesOf(1).size(), 1u);
    EXPECT_EQ(h.SamplesOf(2).size(), 0u);
    EXPECT_EQ(h.SamplesOf(3).size(), 1u);
}

// ---- buses, identifiers, decoded flags ------------------------------------------------

TEST(FrameDecoder, SameIdentifierOnTwoBusesAndUnknownBus) {
    DecodeHarness h;
    h.Load(TablesBuilder(2)
               .Frame(0x100, 0)
               .Param({.shift = 0})
               .Frame(0x100, 1)
               .Param({.shift = 8})
               .Build());
    h.Decode(MakeFrame(0x100, T0, kBytes, 8, 1));
    h.Decode(MakeFrame(0x100, T0, kBytes, 8, 2));  // beyond the bus table: ignored
    ASSERT_EQ(h.Samples().size(), 1u);
    EXPECT_EQ(h.Samples()[0].channelId, 2u);
    EXPECT_EQ(h.Samples()[0].Unsigned(), 0xCDu);
}

// Standard identifiers are found through a direct table per bus, the others through a
// hash; a bus with only extended identifiers has no direct entries at all.
TEST(FrameDecoder, FindsEachIdentifierOnItsOwnBus) {
    DecodeHarness h;
    h.Load(TablesBuilder(3)
               .Frame(0x100, 0)
               .Param({})  // channel 1
               .Frame(0x18DAF100, 0)
               .Param({})  // 2
               .Frame(0x18DAF100, 1)
               .Param({})  // 3
               .Frame(0x7FF, 2)
               .Param({})  // 4
               .Frame(0x800, 2)
               .Param({})  // 5: the first identifier past the direct table
               .Build());
    struct LookupCase {
        uint8_t bus;
        uint32_t canId;
        uint32_t channelId;  // 0: no parameters
    };
    const LookupCase cases[] = {{0, 0x100, 1}, {0, 0x18DAF100, 2}, {1, 0x18DAF100, 3},
                                {2, 0x7FF, 4}, {2, 0x800, 5},      {1, 0x100, 0},
                                {0, 0x7FF, 0}, {2, 0x100, 0},      {2, 0x18DAF100, 0}};
    for (const LookupCase& c : cases) {
        const size_t before = h.Samples().size();
        h.Decode(MakeFrame(c.canId, T0, kBytes, 8, c.bus));
        const auto samples = h.Samples();
        const size_t expected = before + (c.channelId == 0 ? 0 : 1);
        ASSERT_EQ(samples.size(), expected) << "bus " << int(c.bus) << " id " << c.canId;
        if (c.channelId != 0) {
            EXPECT_EQ(samples.back().channelId, c.channelId) << "id " << c.canId;
        }
    }
}

TEST(FrameDecoder, RecordRangeOutsideTheTablesIsLoggedAndDecodesNothing) {
    auto tables = TablesBuilder().Frame(0x100).Param({}).Frame(0x200).Param({}).Build();
    tables->m_pMapFirstParamIndex[0][0x200] = 5;
    tables->m_pMapFirstParamIndex[0].erase(0x100);
    proctest::DecodeHarness h;
    h.lapTrigger.Configure(true, "0x200", *h.log);
    EXPECT_FALSE(h.Load(tables));
    h.Decode(MakeFrame(0x100, T0, kBytes));
    h.Decode(MakeFrame(0x200, T0, kBytes));
    EXPECT_TRUE(h.Samples().empty());
    EXPECT_EQ(h.host.Count("AddLapTrigger"), 0u);  // the identifier still has parameters
    EXPECT_THAT(h.Log(), ::testing::UnorderedElementsAre(
                             "Error: Parameter records of CAN ID 0x100 on bus 0 are out of "
                             "range, its frames are not decoded",
                             "Error: Parameter records of CAN ID 0x200 on bus 0 are out of "
                             "range, its frames are not decoded"));
}

struct FlagCase {
    int32_t family;
    int32_t ch1Bus, ch2Bus;
    uint8_t slot;
    int32_t ch1Decoded, ch2Decoded;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << "family " << c.family << " buses " << c.ch1Bus << "/" << c.ch2Bus << " slot "
        << int(c.slot);
}

class DecodedFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(DecodedFlags, FollowTheChannelSlot) {
    const FlagCase c = GetParam();
    DecodeHarness h;
    h.shared->nCardFamily.store(c.family);
    h.shared->nCh1Bus.store(c.ch1Bus);
    h.shared->nCh2Bus.store(c.ch2Bus);
    h.Load(TablesBuilder(2).Frame(0x100, 0).Param({}).Frame(0x100, 1).Param({}).Build());
    h.Decode(MakeFrame(0x100, T0, kBytes, 8, c.slot));
    EXPECT_EQ(h.shared->nCh1Decoded.load(), c.ch1Decoded);
    EXPECT_EQ(h.shared->nCh2Decoded.load(), c.ch2Decoded);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodedFlags,
                         ::testing::Values(FlagCase{0, 0, 1, 0, 1, 0}, FlagCase{0, 0, 1, 1, 0, 1},
                                           // The test is on slot 0, not on the channel.
                                           FlagCase{0, 1, 0, 0, 1, 0}, FlagCase{0, -1, 0, 0, 0, 1},
                                           FlagCase{0, -1, -1, 0, 0, 0},
                                           FlagCase{1, 0, 1, 0, 0, 0}));

}  // namespace
