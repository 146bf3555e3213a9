// The time-slot check on its own: which grid time a frame gets, or that it is late.
#include "processing/time_slot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t L = 1'000'000'000;
constexpr int64_t kLate = -1;  // expected: rejected

struct SlotCase {
    const char* what;
    int64_t R, S, T;
    int64_t expected;  // grid time, or kLate
};

void PrintTo(const SlotCase& c, std::ostream* os) {
    *os << c.what;
}

class TimeSlot : public ::testing::TestWithParam<SlotCase> {};

TEST_P(TimeSlot, PlacesTheFrame) {
    const SlotCase c = GetParam();
    int64_t grid = 12345;
    const bool accepted = PlaceOnGrid(c.R, c.T, L, c.S, grid);
    if (c.expected == kLate) {
        EXPECT_FALSE(accepted) << c.what;
        EXPECT_EQ(grid, 0) << c.what;
    } else {
        EXPECT_TRUE(accepted) << c.what;
        EXPECT_EQ(grid, c.expected) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeSlot,
    ::testing::Values(
        SlotCase{"same time", 10 * kMs, 0, L, L},
        SlotCase{"repeat within R/10", 10 * kMs, 0, L + kMs / 2, L},
        SlotCase{"repeat edge L+R/10", 10 * kMs, 0, L + kMs, L},
        SlotCase{"just after the repeat window", 10 * kMs, 0, L + kMs + 1, L + 10 * kMs},
        SlotCase{"early for the next slot", 10 * kMs, 0, L + 9 * kMs, L + 10 * kMs},
        SlotCase{"next slot upper edge", 10 * kMs, 0, L + 19 * kMs, L + 10 * kMs},
        SlotCase{"late past the next slot", 10 * kMs, 0, L + 19 * kMs + 1, kLate},
        SlotCase{"late two slots on", 10 * kMs, 0, L + 20 * kMs, kLate},
        SlotCase{"slightly before L", 10 * kMs, 0, L - kMs, L},
        // Rates not divisible by 10: both tolerances truncate, and 9R is divided, not R.
        SlotCase{"R/10 truncates: 19 ns rate, repeat edge", 19, 0, L + 1, L},
        SlotCase{"R/10 truncates: 19 ns rate, next slot", 19, 0, L + 2, L + 19},
        SlotCase{"(9R)/10 lower edge of the next slot", 15, 0, L + 2, L + 15},
        SlotCase{"(9R)/10 upper edge of the next slot", 15, 0, L + 28, L + 15},
        SlotCase{"(9R)/10 past the upper edge", 15, 0, L + 29, kLate},
        SlotCase{"long before L is a repeat", 10 * kMs, 0, L - 500 * kMs, L},
        SlotCase{"sub: up to L+S-R skipped", 10 * kMs, 50 * kMs, L + 40 * kMs, L},
        SlotCase{"sub: just after L+S-R", 10 * kMs, 50 * kMs, L + 40 * kMs + 1, L + 50 * kMs},
        SlotCase{"sub: at L+S+R", 10 * kMs, 50 * kMs, L + 60 * kMs, L + 50 * kMs},
        SlotCase{"sub: after L+S+R", 10 * kMs, 50 * kMs, L + 60 * kMs + 1, kLate},
        SlotCase{"sub: before L", 10 * kMs, 50 * kMs, L - 100 * kMs, L},
        // A negative rate passes the loader's checks: nothing but repeats fit its grid.
        SlotCase{"negative rate, earlier frame", -10 * kMs, 0, L - 5 * kMs, L},
        SlotCase{"negative rate, later frame", -10 * kMs, 0, L + 5 * kMs, kLate},
        SlotCase{"zero rate, same time", 0, 0, L, L},
        SlotCase{"zero rate, later frame", 0, 0, L + 1, kLate}));

// Extreme values wrap instead of overflowing (the sanitizer build checks for UB).
TEST(TimeSlotExtremes, WrapWithoutUndefinedBehaviour) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t grid = 0;
    EXPECT_FALSE(PlaceOnGrid(10 * kMs, kMax, kMax - 20 * kMs, 0, grid));
    EXPECT_TRUE(PlaceOnGrid(kMax, kMax, kMax, 0, grid));
    EXPECT_TRUE(PlaceOnGrid(kMin, 0, kMax, kMax, grid));
    EXPECT_TRUE(PlaceOnGrid(kMax, kMin, kMax, 0, grid));
}

}  // namespace
