// Sample blocks: what goes in comes back in order, blocks are cut where the encoding says,
// and a damaged block is refused before any sample is read.
#include "store/sample_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "store/sqlite_db.h"

namespace host {
namespace {

constexpr uint32_t kUint16 = 3;
constexpr uint32_t kFloat = 6;

struct Written {
    uint64_t timeNs;
    std::optional<uint16_t> raw;  // empty: unreadable
};

// The blocks a builder makes of `samples`, each read back at once: the one path the store
// and the readers take.
std::vector<StoredSample> roundTrip(const std::vector<Written>& samples,
                                    const std::optional<Coefficients>& conversion,
                                    size_t* blocks = nullptr) {
    BlockBuilder builder;
    builder.start(7, kUint16, conversion);
    std::vector<StoredSample> out;
    const auto seal = [&] {
        BlockReader reader(builder.encoded());
        StoredSample sample;
        while (reader.next(sample)) {
            out.push_back(sample);
        }
        builder.clear(false);
        if (blocks != nullptr) {
            ++*blocks;
        }
    };
    for (const Written& w : samples) {
        if (!builder.takes(w.timeNs)) {
            seal();
        }
        uint8_t bytes[2];
        if (w.raw) {
            std::memcpy(bytes, &*w.raw, 2);
        }
        builder.add(w.timeNs, w.raw ? bytes : nullptr);
    }
    if (!builder.empty()) {
        seal();
    }
    return out;
}

TEST(SampleBlocks, RandomSamplesComeBackAsWritten) {
    // Times that go on, repeat, jump past 2^32 ns and go back; some samples unreadable.
    std::mt19937_64 random(20240613);
    std::vector<Written> samples;
    uint64_t time = 1'000'000;
    for (int i = 0; i < 20'000; ++i) {
        const unsigned kind = static_cast<unsigned>(random() % 100);
        if (kind < 80) {
            time += 10'000'000;
        } else if (kind < 90) {
            time += random() % 1000;
        } else if (kind < 95) {
            time += (uint64_t{1} << 32) + random() % 3;
        } else if (kind < 98) {
            time -= std::min<uint64_t>(time, random() % 50'000'000);
        }
        const bool unreadable = random() % 50 == 0;
        samples.push_back(
            {time, unreadable ? std::nullopt : std::optional<uint16_t>(random() & 0xFFFF)});
    }
    const Coefficients half{0, 0.5, -10, 0, 0, 1};
    const std::vector<StoredSample> back = roundTrip(samples, half);
    ASSERT_EQ(back.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].timeNs, static_cast<int64_t>(samples[i].timeNs));
        ASSERT_EQ(back[i].raw.has_value(), samples[i].raw.has_value());
        if (samples[i].raw) {
            EXPECT_FALSE(back[i].raw->isFloat);
            EXPECT_EQ(back[i].raw->integer, *samples[i].raw);
            EXPECT_EQ(back[i].value, *samples[i].raw * 0.5 - 10);
        } else {
            EXPECT_FALSE(back[i].value);
        }
    }
}

TEST(SampleBlocks, CutsWhereTheEncodingEndsAndStoresARegularStepAlone) {
    const struct {
        const char* what;
        std::vector<uint64_t> times;
        size_t blocks;
    } cases[] = {
        {"equal steps", {10, 20, 30, 40}, 1},         {"a repeated time", {10, 20, 20, 30}, 1},
        {"back in time", {10, 20, 15, 30}, 2},        {"2^32 - 1 ns apart", {0, 0xFFFFFFFFu}, 1},
        {"2^32 ns apart", {0, uint64_t{1} << 32}, 2},
    };
    for (const auto& c : cases) {
        std::vector<Written> samples;
        for (const uint64_t t : c.times) {
            samples.push_back({t, 1});
        }
        size_t blocks = 0;
        EXPECT_EQ(roundTrip(samples, std::nullopt, &blocks).size(), c.times.size()) << c.what;
        EXPECT_EQ(blocks, c.blocks) << c.what;
    }

    BlockBuilder builder;
    builder.start(1, kUint16, std::nullopt);
    const uint8_t bytes[2] = {};
    for (uint64_t t = 0; t < BlockBuilder::kMaxSamples; ++t) {
        ASSERT_TRUE(builder.takes(t * 5));
        builder.add(t * 5, bytes);
    }
    EXPECT_FALSE(builder.takes(BlockBuilder::kMaxSamples * 5));  // full
    const EncodedBlock regular = builder.encoded();
    EXPECT_EQ(regular.stepNs, 5);
    EXPECT_TRUE(regular.timeDeltas.empty());
    EXPECT_TRUE(regular.unreadable.empty());
}

TEST(SampleBlocks, FloatsAndChannelsWithoutADeclaration) {
    BlockBuilder builder;
    builder.start(2, kFloat, Coefficients{0, 2, 0, 0, 0, 1});
    const float real = 1.25f;
    uint8_t bytes[4];
    std::memcpy(bytes, &real, 4);
    builder.add(100, bytes);
    StoredSample sample;
    BlockReader floats(builder.encoded());
    ASSERT_TRUE(floats.next(sample));
    EXPECT_TRUE(sample.raw->isFloat);
    EXPECT_EQ(sample.raw->real, 1.25);
    EXPECT_EQ(sample.value, 2.5);

    // No type: no raw values, every sample unreadable.
    BlockBuilder undeclared;
    undeclared.start(3, std::nullopt, std::nullopt);
    undeclared.add(5, nullptr);
    undeclared.add(6, nullptr);
    const EncodedBlock block = undeclared.encoded();
    EXPECT_FALSE(block.raw);
    BlockReader reader(block);
    for (const int64_t time : {5, 6}) {
        ASSERT_TRUE(reader.next(sample));
        EXPECT_EQ(sample.timeNs, time);
        EXPECT_FALSE(sample.raw);
    }
    EXPECT_FALSE(reader.next(sample));
}

TEST(SampleBlocks, ADamagedBlockIsRefusedBeforeAnyRead) {
    const std::vector<uint8_t> raw(6), deltas{1, 0, 0, 0, 1, 0, 0, 0};
    const std::vector<uint8_t> outOfRange{3, 0, 0, 0}, unordered{1, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> partial{1, 0};
    const auto good = [&] {
        EncodedBlock b;
        b.typeCode = kUint16;
        b.count = 3;
        b.firstNs = 10;
        b.lastNs = 12;
        b.timeDeltas = deltas;
        b.raw = std::span<const uint8_t>(raw);
        return b;
    };
    EXPECT_NO_THROW(BlockReader{good()});
    const struct {
        const char* what;
        void (*damage)(EncodedBlock&);
    } cases[] = {
        {"no samples", [](EncodedBlock& b) { b.count = 0; }},
        {"more samples than a block holds",
         [](EncodedBlock& b) { b.count = BlockBuilder::kMaxSamples + 1; }},
        {"raw of another length", [](EncodedBlock& b) { b.raw = b.raw->first(4); }},
        {"an unknown type", [](EncodedBlock& b) { b.typeCode = 99; }},
        {"raw without a type", [](EncodedBlock& b) { b.typeCode.reset(); }},
        {"distances of another length", [](EncodedBlock& b) { b.timeDeltas = {}; }},
        {"a last time the distances miss", [](EncodedBlock& b) { b.lastNs = 13; }},
        {"a negative step", [](EncodedBlock& b) { b.stepNs = -1; }},
        {"a step past 32 bits", [](EncodedBlock& b) { b.stepNs = int64_t{1} << 32; }},
        {"times that wrap around",
         [](EncodedBlock& b) {
             b.firstNs = INT64_MAX;
             b.lastNs = INT64_MIN + 1;
         }},
    };
    for (const auto& c : cases) {
        EncodedBlock block = good();
        c.damage(block);
        EXPECT_THROW(BlockReader{block}, StoreError) << c.what;
    }
    for (const auto* positions : {&outOfRange, &unordered, &partial}) {
        EncodedBlock block = good();
        block.unreadable = *positions;
        EXPECT_THROW(BlockReader{block}, StoreError);
    }
}

}  // namespace
}  // namespace host
