// What a parameter row becomes: data type codes and masks, bit positions, rates.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "params/parameter_row.h"
#include "plugin/host_interfaces.h"

namespace {

struct TypeCase {
    const char* isSigned;
    const char* isFloat;
    int bits;
    uint32_t code;
    uint32_t mask;
    uint32_t kind;
    const char* conversion;
};

TEST(ChooseValueType, CodesMasksAndConversionNames) {
    const TypeCase cases[] = {
        {"NO", "NO", 8, HOST_UINT8, 0xFF, 1, "Conv_UnSigned_%d"},
        {"NO", "NO", 12, HOST_UINT16, 0xFFFF, 1, "Conv_UnSigned_%d"},
        {"NO", "NO", 16, HOST_UINT16, 0xFFFF, 1, "Conv_UnSigned_%d"},
        {"NO", "NO", 17, HOST_UINT32, 0xFFFFFFFF, 1, "Conv_UnSigned_%d"},
        {"NO", "NO", -1, HOST_UINT8, 0xFF, 1, "Conv_UnSigned_%d"},
        {"NO", "YES", 8, HOST_FLOAT, 0xFFFFFFFF, 2, "Conv_Float_%d"},
        {"NO", "YES", 32, HOST_FLOAT, 0xFFFFFFFF, 2, "Conv_Float_%d"},
        {"YES", "NO", 8, HOST_INT8, 0xFF, 0, "Conv_Signed_%d"},
        {"YES", "NO", 9, HOST_INT16, 0xFFFF, 0, "Conv_Signed_%d"},
        {"YES", "NO", 24, HOST_INT32, 0xFFFFFFFF, 0, "Conv_Signed_%d"},
        {"YES", "YES", 16, HOST_INT16, 0xFFFF, 0, "Conv_Signed_%d"},
        // The words are case-sensitive and untrimmed: anything else is signed.
        {"no", "NO", 8, HOST_INT8, 0xFF, 0, "Conv_Signed_%d"},
        {"NO ", "NO", 8, HOST_INT8, 0xFF, 0, "Conv_Signed_%d"},
        {"NO", "yes", 8, HOST_INT8, 0xFF, 0, "Conv_Signed_%d"},
        {"", "", 8, HOST_INT8, 0xFF, 0, "Conv_Signed_%d"},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(std::string(c.isSigned) + "/" + c.isFloat + "/" + std::to_string(c.bits));
        const STValueType_t type = ChooseValueType(c.isSigned, c.isFloat, c.bits);
        EXPECT_EQ(type.dwDataType, c.code);
        EXPECT_EQ(type.dwValueMask, c.mask);
        EXPECT_EQ(type.nValueKind, c.kind);
        EXPECT_STREQ(type.pszConversionFormat, c.conversion);
    }
}

struct BitCase {
    bool lsbFirst;
    int startBit;
    int bits;
    int16_t shift;
    uint64_t mask;
    uint16_t bytes;
};

TEST(ConvertStartBit, ShiftsAndMasksInTheFrameWord) {
    const BitCase cases[] = {
        {true, 7, 8, 0, 0xFF, 1},
        {true, 15, 16, 8, 0xFFFF00, 2},
        {true, 12, 4, 11, 0x7800, 1},
        {true, 0, 8, 7, 0x7F80, 1},
        {false, 0, 8, 56, 0xFF00000000000000, 1},
        {false, 0, 64, 0, ~uint64_t{0}, 8},
        {false, 8, 12, 44, 0xFFF00000000000, 2},
        {true, 63, 1, 56, uint64_t{1} << 56, 1},
        {true, 7, 24, 0, 0xFFFFFF, 3},
        // Fields that reach past the word keep only the bits inside it.
        {true, 63, 16, 56, 0xFF00000000000000, 2},
        {false, 60, 8, -4, 0xF, 1},
        {true, 7, 0, 0, 0, 0},
        {true, 7, -3, 0, 0, 0},
        // Start bits no frame has saturate instead of wrapping.
        {false, INT_MIN, 8, SHRT_MAX, 0, 1},
        {true, INT_MAX, 8, SHRT_MAX, 0, 1},
        {true, INT_MIN, 8, SHRT_MIN, 0, 1},
    };
    for (const BitCase& c : cases) {
        SCOPED_TRACE((c.lsbFirst ? "LSB " : "MSB ") + std::to_string(c.startBit) + "/" +
                     std::to_string(c.bits));
        const int16_t shift = ConvertStartBit(c.startBit, c.bits, c.lsbFirst);
        EXPECT_EQ(shift, c.shift);
        EXPECT_EQ(BitMaskOf(shift, c.bits), c.mask);
        EXPECT_EQ(ByteCountOf(c.bits), c.bytes);
    }
}

struct RateCase {
    const char* rate;
    const char* subRate;
    ERateCheck check;
    int64_t periodNs;     // checked when accepted
    int64_t subPeriodNs;  // checked when accepted
};

TEST(CheckRates, InTheOrderTheUserMeetsThem) {
    const RateCase cases[] = {
        {"10", "100", RATE_ACCEPTED, 10'000'000, 100'000'000},
        {"10", "", RATE_ACCEPTED, 10'000'000, 0},
        {"10", "-", RATE_ACCEPTED, 10'000'000, 0},
        {"10", "0.5", RATE_ACCEPTED, 10'000'000, 0},  // below 1 ms counts as none
        {"10", "20ms", RATE_ACCEPTED, 10'000'000, 20'000'000},
        {"0.1", "", RATE_ACCEPTED, 100'000, 0},
        {"1000", "", RATE_ACCEPTED, 1'000'000'000, 0},
        {"10", "1000", RATE_ACCEPTED, 10'000'000, 1'000'000'000},
        {"", "", RATE_NOT_DEFINED, 0, 0},
        {"-", "", RATE_NOT_DEFINED, 0, 0},
        {"0", "", RATE_ZERO, 0, 0},
        {"abc", "", RATE_ZERO, 0, 0},
        {"1e-50", "", RATE_ZERO, 0, 0},  // zero once it is a 32-bit float
        // No period of a whole nanosecond: the grid would stand still or run backwards.
        {"-5", "", RATE_ZERO, 0, 0},
        {"1e-30", "", RATE_ZERO, 0, 0},
        {"0.0000001", "", RATE_ZERO, 0, 0},
        {"1000.5", "", RATE_ABOVE_LIMIT, 0, 0},
        {"10", "5", SUB_RATE_BELOW_RATE, 0, 0},
        {"10", "25", SUB_RATE_NOT_MULTIPLE, 0, 0},
        {"10", "2000", SUB_RATE_ABOVE_LIMIT, 0, 0},
        {"1000", "1000.5", SUB_RATE_ABOVE_LIMIT, 0, 0},
        // A rate below 1 ms has no whole millisecond to divide a sub-sample rate by.
        {"0.5", "2", SUB_RATE_NOT_MULTIPLE, 0, 0},
        {"-0.5", "2", RATE_ZERO, 0, 0},
        // Values no float holds: rejected, or saturated where the checks let them pass.
        {"nan", "", RATE_NOT_DEFINED, 0, 0},
        {"1e39", "", RATE_ABOVE_LIMIT, 0, 0},
        {"inf", "", RATE_ABOVE_LIMIT, 0, 0},
        {"-1e39", "", RATE_ZERO, 0, 0},
        {"-1e30", "", RATE_ZERO, 0, 0},
        {"10", "1e39", SUB_RATE_NOT_MULTIPLE, 0, 0},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(std::string("rate '") + c.rate + "' sub '" + c.subRate + "'");
        const float rate = ReadRate(c.rate);
        const float subRate = ReadSubSampleRate(c.subRate);
        EXPECT_EQ(CheckRates(c.rate, rate, subRate), c.check);
        if (c.check == RATE_ACCEPTED) {
            EXPECT_EQ(MillisecondsToNanoseconds(rate), c.periodNs);
            EXPECT_EQ(MillisecondsToNanoseconds(subRate), c.subPeriodNs);
        }
    }
}

TEST(MillisecondsToNanoseconds, FloatProductTruncatedAndSaturated) {
    EXPECT_EQ(MillisecondsToNanoseconds(5.0f), 5'000'000);
    EXPECT_EQ(MillisecondsToNanoseconds(0.1f), 100'000);
    // The product is a float: 0.7f * 1e6f rounds to 700000 before truncation.
    EXPECT_EQ(MillisecondsToNanoseconds(0.7f), 700'000);
    EXPECT_EQ(MillisecondsToNanoseconds(-2.5f), -2'500'000);
    EXPECT_EQ(MillisecondsToNanoseconds(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(MillisecondsToNanoseconds(std::numeric_limits<float>::infinity()),
              std::numeric_limits<int64_t>::max());
    EXPECT_EQ(MillisecondsToNanoseconds(1e13f), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(MillisecondsToNanoseconds(-std::numeric_limits<float>::infinity()),
              std::numeric_limits<int64_t>::min());
}

}  // namespace
