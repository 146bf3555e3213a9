// Once the tables have reached their sizes, the path from append through take and
// decoding to the host makes no allocation: counted by replacing the global operator new
// in this test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "decode_harness.h"
#include "null_host.h"
#include "platform/fake_clock.h"
#include "table_builder.h"

namespace {

// Only the test's own thread is counted: gtest's and the log's bookkeeping stay outside.
thread_local bool t_counting = false;
thread_local size_t t_allocations = 0;

void* Allocate(std::size_t size) {
    if (t_counting) {
        ++t_allocations;
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using proctest::MakeFrame;
using proctest::Signal;
using proctest::TablesBuilder;

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t T0 = 1'000'000'000;

struct SumHost : testsupport::NullHost {
    uint64_t calls = 0;
    int32_t AddSamples(uint32_t, uint64_t, uint32_t, uint32_t, const void*, uint32_t) override {
        ++calls;
        return 1;
    }
};

TEST(Allocation, TakeDecodeAndSendAllocateNothingPerFrame) {
    platform::ScopedFakeClock clock;
    proctest::DecodeHarness h;
    SumHost host;
    h.hostLink->pHost.store(&host);

    TablesBuilder builder;
    for (uint32_t m = 0; m < 16; ++m) {
        builder.Frame(0x100 + m);
        for (int k = 0; k < 8; ++k) {
            builder.Param({.shift = 8 * k,
                           .bits = 8,
                           .lsbFirst = k % 2 == 0,
                           .valueKind = static_cast<uint32_t>(k % 3),
                           .periodNs = 10 * kMs});
        }
    }
    h.Load(builder.Build());

    // Frame i of a round of 16 is on its parameters' grid; every 50th round comes 35 ms
    // late, so dropped-frame records and the event run too; now and then a frame is short,
    // so some records are passed over; the tick count moves 10 ms per round, so the
    // statistics samples run as well.
    auto runRounds = [&](uint32_t first, uint32_t count) {
        for (uint32_t round = first; round < first + count; ++round) {
            const uint64_t t = T0 + round * 10 * kMs + (round % 50 == 49 ? 35 * kMs : 0);
            for (uint32_t m = 0; m < 16; ++m) {
                const uint8_t length = (round + m) % 13 == 0 ? 3 : 8;
                h.queue->Append(MakeFrame(0x100 + m, t, {1, 2, 3, 4, 5, 6, 7, 8}, length));
            }
            clock->advanceMs(10);
            while (h.decoder->DecodeBatch(*h.queue) != 0) {
            }
        }
    };
    runRounds(0, 100);  // warm-up: the tables reach their sizes

    const uint64_t callsBefore = host.calls;
    t_counting = true;
    runRounds(100, 400);
    t_counting = false;

    EXPECT_EQ(t_allocations, 0u);
    EXPECT_GT(host.calls - callsBefore, 400u * 16 * 6);
    EXPECT_GT(h.decoder->EventStats().DroppedFrames(), 0);
}

}  // namespace
