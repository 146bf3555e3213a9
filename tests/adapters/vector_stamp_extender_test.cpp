// The Vector event stamps extended to 64 bits: wraps shown by a falling stamp, by the
// driver's clock-overflow event or by both (counted once), and events a little older than
// the latest one, which are no wrap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/vector/vector_stamp_extender.h"

namespace {

constexpr uint64_t kWrap = 1ull << 32;
// Stands for the driver's clock-overflow event in a sequence.
constexpr uint64_t kOverflow = ~0ull;

struct Step {
    uint64_t stamp;  // a 32-bit stamp, or kOverflow
    uint64_t extended;
};

TEST(VectorStampExtender, CountsEachWrapOnce) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"first stamp as it is", {{0xFFFFFFFF, 0xFFFFFFFF}}},
        {"higher stamp, no wrap, even when it is far ahead",
         {{100, 100}, {0xFFFFFFFF, 0xFFFFFFFF}}},
        {"falling stamp", {{0xFFFFFF00, 0xFFFFFF00}, {0x10, kWrap + 0x10}, {0x20, kWrap + 0x20}}},
        {"overflow event before the stamps fall",
         {{0xFFFFFF00, 0xFFFFFF00}, {kOverflow, 0}, {0x10, kWrap + 0x10}}},
        {"overflow event after the falling stamp",
         {{0xFFFFFF00, 0xFFFFFF00}, {0x10, kWrap + 0x10}, {kOverflow, 0}, {0x20, kWrap + 0x20}}},
        {"overflow event alone, after hours without events",
         {{0x10000000, 0x10000000}, {kOverflow, 0}, {0x20000000, kWrap + 0x20000000}}},
        {"overflow event before any stamp", {{kOverflow, 0}, {0x10, kWrap + 0x10}}},
        {"two wraps",
         {{0xFFFFFFF0, 0xFFFFFFF0},
          {0x10, kWrap + 0x10},
          {0x80000000, kWrap + 0x80000000},
          {0xFFFFFFF0, kWrap + 0xFFFFFFF0},
          {0x5, 2 * kWrap + 0x5}}},
        {"overflow event half a wrap after a falling stamp is a new wrap",
         {{0xFFFFFF00, 0xFFFFFF00},
          {0x10, kWrap + 0x10},
          {0x90000000, kWrap + 0x90000000},
          {kOverflow, 0},
          {0x100, 2 * kWrap + 0x100}}},
        {"slightly older event", {{0x1000, 0x1000}, {0x0F00, 0x0F00}, {0x1100, 0x1100}}},
        {"slightly older event from before the wrap",
         {{0xFFFFFF00, 0xFFFFFF00},
          {0x10, kWrap + 0x10},
          {0xFFFFFFF0, 0xFFFFFFF0},
          {0x20, kWrap + 0x20}}},
        {"older by more than the window is ahead, across a wrap",
         {{0x02000000, 0x02000000}, {0x00000010, kWrap + 0x10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTVectorStampExtender stamps;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.stamp == kOverflow) {
                stamps.ClockOverflow();
            } else {
                EXPECT_EQ(stamps.Extend(static_cast<uint32_t>(step.stamp)), step.extended)
                    << "step " << i;
            }
        }
    }
}

}  // namespace
