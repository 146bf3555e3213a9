// The decoder against a slow, obviously correct model on random signals: every bit of the
// field is looked up in the frame's bytes one at a time, the sign applied arithmetically,
// and the value cut to the size sent.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <random>

#include "decode_harness.h"
#include "table_builder.h"

namespace {

using proctest::DecodeHarness;
using proctest::MakeFrame;
using proctest::Signal;
using proctest::TablesBuilder;

constexpr uint32_t kSeed = 20240611;
constexpr int kMessages = 64;
constexpr int kSignalsPerMessage = 4;
constexpr int kRounds = 50;
constexpr uint64_t kPeriod = 10'000'000;
constexpr uint64_t T0 = 1'000'000'000;

// The frame byte that holds bit `j` of the assembled value (least- or most-significant
// byte first), each byte where an 8-byte frame has it.
unsigned ByteOfBit(bool lsbFirst, int j) {
    const unsigned byteOfValue = static_cast<unsigned>(j) / 8;
    return lsbFirst ? byteOfValue : 7 - byteOfValue;
}

// Whether a frame of `frameLength` bytes holds every bit of the field.
bool FrameHolds(const Signal& s, uint8_t frameLength) {
    const unsigned length = frameLength > 8 ? 8 : frameLength;
    for (int k = 0; k < s.bits; ++k) {
        if (ByteOfBit(s.lsbFirst, s.shift + k) >= length) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> ExpectedBytes(const Signal& s, const std::array<uint8_t, 8>& data) {
    uint64_t field = 0;
    for (int k = 0; k < s.bits; ++k) {
        const int j = s.shift + k;
        field |= uint64_t((data[ByteOfBit(s.lsbFirst, j)] >> (j % 8)) & 1) << k;
    }
    const int byteCount = (s.bits + 7) / 8;
    const size_t size = byteCount == 1 ? 1 : byteCount == 2 ? 2 : 4;
    if (s.valueKind == 2) {
        const float value = static_cast<float>(static_cast<int64_t>(field));
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        return bytes;
    }
    // Signed: the field's top bit has weight -2^(bits-1).
    __int128 value = field;
    if (s.valueKind == 0 && ((field >> (s.bits - 1)) & 1)) {
        value -= (__int128{1} << s.bits);
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < size; ++i) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

TEST(DecodeReference, RandomSignalsMatchTheBitByBitModel) {
    std::cout << "seed " << kSeed << "\n";
    std::mt19937_64 random(kSeed);
    auto uniform = [&random](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };

    TablesBuilder builder;
    std::vector<Signal> signals;
    for (int m = 0; m < kMessages; ++m) {
        builder.Frame(0x100 + m);
        for (int k = 0; k < kSignalsPerMessage; ++k) {
            Signal s;
            s.shift = uniform(0, 63);
            s.bits = uniform(1, 64 - s.shift);
            s.lsbFirst = uniform(0, 1) == 1;
            s.valueKind = static_cast<uint32_t>(uniform(0, 2));
            s.periodNs = kPeriod;
            builder.Param(s);
            signals.push_back(s);
        }
    }
    DecodeHarness h;
    h.Load(builder.Build());

    // Per signal, the time and bytes of each frame that holds it.
    std::vector<std::vector<std::pair<uint64_t, std::vector<uint8_t>>>> expected(signals.size());
    for (int round = 0; round < kRounds; ++round) {
        for (int m = 0; m < kMessages; ++m) {
            std::array<uint8_t, 8> data{};
            for (auto& byte : data) {
                byte = static_cast<uint8_t>(uniform(0, 255));
            }
            // Mostly whole frames, so that every signal has samples to compare.
            const auto length = static_cast<uint8_t>(uniform(0, 3) == 0 ? uniform(0, 15) : 8);
            const uint64_t time = T0 + round * kPeriod;
            h.Decode(MakeFrame(0x100 + m, time, data, length));
            for (int k = 0; k < kSignalsPerMessage; ++k) {
                const size_t index = m * kSignalsPerMessage + k;
                if (FrameHolds(signals[index], length)) {
                    expected[index].emplace_back(time, ExpectedBytes(signals[index], data));
                }
            }
        }
    }

    std::vector<std::vector<proctest::Sample>> byChannel(signals.size() + 1);
    for (proctest::Sample& sample : h.Samples()) {
        ASSERT_LT(sample.channelId, byChannel.size());
        byChannel[sample.channelId].push_back(std::move(sample));
    }
    for (size_t index = 0; index < signals.size(); ++index) {
        const auto& samples = byChannel[index + 1];
        const Signal& s = signals[index];
        ASSERT_EQ(samples.size(), expected[index].size()) << "channel " << index + 1;
        for (size_t n = 0; n < samples.size(); ++n) {
            ASSERT_EQ(samples[n].bytes, expected[index][n].second)
                << "channel " << index + 1 << " sample " << n << " shift " << s.shift << " bits "
                << s.bits << " lsbFirst " << s.lsbFirst << " kind " << s.valueKind;
            ASSERT_EQ(samples[n].time, expected[index][n].first);
        }
    }
    EXPECT_EQ(h.decoder->EventStats().LateFrames(), 0u);
}

// Frames whose records share one grid are placed once per frame; the record-by-record walk
// is the twin. Random arrivals on the grid, repeats, late and early frames, a frame time of
// 0, short frames, and records whose last sample time is moved by hand must give the same
// host calls and leave the same timing fields.
TEST(DecodeReference, SharedGridMatchesTheRecordWalk) {
    constexpr uint32_t kGridSeed = 20261213;
    std::cout << "seed " << kGridSeed << "\n";
    std::mt19937_64 random(kGridSeed);
    auto uniform = [&random](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(random);
    };
    constexpr int kGridMessages = 8;
    constexpr int kRecords = 5;
    TablesBuilder shared;
    TablesBuilder walked;
    for (int m = 0; m < kGridMessages; ++m) {
        shared.Frame(0x200 + m);
        walked.Frame(0x200 + m);
        for (int k = 0; k < kRecords; ++k) {
            Signal s;
            s.shift = static_cast<int>(uniform(0, 56));
            s.bits = static_cast<int>(uniform(1, 8));
            s.valueKind = static_cast<uint32_t>(uniform(0, 2));
            s.periodNs = kPeriod;
            shared.Param(s);
            walked.Param(s);
        }
    }
    DecodeHarness fast;
    DecodeHarness twin;
    fast.Load(shared.Build());
    twin.Load(walked.Build(), false);

    std::vector<uint64_t> lastTime(kGridMessages, T0);
    for (int n = 0; n < 4000; ++n) {
        const auto m = static_cast<size_t>(uniform(0, kGridMessages - 1));
        switch (uniform(0, 9)) {
            case 0:  // a repeat of the last slot
                lastTime[m] += static_cast<uint64_t>(uniform(0, kPeriod / 10));
                break;
            case 1:  // late
                lastTime[m] += static_cast<uint64_t>(uniform(2 * kPeriod, 3 * kPeriod));
                break;
            case 2:  // earlier than the last
                lastTime[m] -= static_cast<uint64_t>(uniform(0, kPeriod));
                break;
            case 3: {  // last sample times moved by hand, in both: one record's or all
                const int64_t moved =
                    static_cast<int64_t>(lastTime[m]) + uniform(-kPeriod, kPeriod);
                const bool all = uniform(0, 1) == 1;
                const int64_t only = uniform(0, kRecords - 1);
                for (int64_t k = 0; k < kRecords; ++k) {
                    if (all || k == only) {
                        const auto index = static_cast<uint32_t>(m * kRecords + k);
                        fast.decoder->Timing(index).lastSampleTime = moved;
                        twin.decoder->Timing(index).lastSampleTime = moved;
                    }
                }
                break;
            }
            case 4:
                if (uniform(0, 20) == 0) {
                    lastTime[m] = 0;
                }
                break;
            default:  // the next slot, a little off
                lastTime[m] += static_cast<uint64_t>(kPeriod + uniform(-kPeriod / 2, kPeriod / 2));
                break;
        }
        std::array<uint8_t, 8> data{};
        for (auto& byte : data) {
            byte = static_cast<uint8_t>(uniform(0, 255));
        }
        // Now and then a short frame that holds only some of the records.
        const auto length = static_cast<uint8_t>(uniform(0, 7) == 0 ? uniform(0, 7) : 8);
        const STCanMsg_t frame =
            MakeFrame(0x200 + static_cast<uint32_t>(m), lastTime[m], data, length);
        fast.Decode(frame);
        twin.Decode(frame);
    }

    const auto fastCalls = fast.host.Calls();
    const auto twinCalls = twin.host.Calls();
    ASSERT_EQ(fastCalls.size(), twinCalls.size());
    for (size_t i = 0; i < fastCalls.size(); ++i) {
        ASSERT_EQ(fastCalls[i].op, twinCalls[i].op) << "call " << i;
        ASSERT_EQ(fastCalls[i].time, twinCalls[i].time) << "call " << i;
        ASSERT_EQ(fastCalls[i].numbers, twinCalls[i].numbers) << "call " << i;
        ASSERT_EQ(fastCalls[i].data, twinCalls[i].data) << "call " << i;
    }
    for (uint32_t index = 0; index < fast.tables->m_arrMsgInfo.size(); ++index) {
        const STRecordTiming_t& a = fast.decoder->Timing(index);
        const STRecordTiming_t& b = twin.decoder->Timing(index);
        ASSERT_EQ(a.lastPeriodTime, b.lastPeriodTime) << "record " << index;
        ASSERT_EQ(a.lastSampleTime, b.lastSampleTime) << "record " << index;
    }
    EXPECT_EQ(fast.decoder->EventStats().DroppedFrames(),
              twin.decoder->EventStats().DroppedFrames());
    EXPECT_EQ(fast.decoder->EventStats().ProcessedSamples(),
              twin.decoder->EventStats().ProcessedSamples());
    EXPECT_GT(fast.Samples().size(), 300u);
}

}  // namespace
