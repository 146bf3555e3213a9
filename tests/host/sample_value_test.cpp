// How the host reads sample bytes by data type code and converts them.
#include "store/sample_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace host {
namespace {

struct RawCase {
    uint32_t typeCode;
    std::vector<uint8_t> bytes;
    bool isFloat;
    double expected;
};

std::vector<uint8_t> floatBytes(float f) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &f, 4);
    return bytes;
}

TEST(SampleValue, ReadsEachTypeCodeWithItsSignAndWidth) {
    const std::vector<RawCase> cases = {
        {0, {0xFF}, false, -1.0},
        {0, {0x7F}, false, 127.0},
        {1, {0xFF}, false, 255.0},
        {2, {0x00, 0x80}, false, -32768.0},
        {3, {0x00, 0x80}, false, 32768.0},
        {4, {0xFF, 0xFF, 0xFF, 0xFF}, false, -1.0},
        {5, {0xFF, 0xFF, 0xFF, 0xFF}, false, 4294967295.0},
        {6, floatBytes(3.0f), true, 3.0},
        {6, floatBytes(-0.5f), true, -0.5},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.typeCode);
        const auto raw = readRaw(c.typeCode, c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(raw->isFloat, c.isFloat);
        EXPECT_EQ(raw->asDouble(), c.expected);
    }
}

TEST(SampleValue, RefusesSizesThatDoNotMatchTheTypeAndUnknownCodes) {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        uint32_t typeCode;
        size_t size;
    } cases[] = {{0, 2}, {1, 0}, {2, 1}, {3, 4}, {4, 2}, {5, 8}, {6, 2}, {7, 4}, {99, 1}};
    for (const auto& c : cases) {
        EXPECT_FALSE(readRaw(c.typeCode, bytes, c.size).has_value())
            << "type " << c.typeCode << " size " << c.size;
    }
    EXPECT_FALSE(readRaw(1, nullptr, 1).has_value());
}

TEST(SampleValue, AppliesTheRationalConversion) {
    const struct {
        Coefficients c;
        double x;
        std::optional<double> expected;
    } cases[] = {
        {{0, 1, 0, 0, 0, 1}, 42.0, 42.0},                // identity
        {{0, 0.25, -40, 0, 0, 1}, 200.0, 10.0},          // factor and offset
        {{1, 0, 0, 0, 0, 1}, -3.0, 9.0},                 // square term
        {{0, 1, 0, 0, 1, 0}, 5.0, 1.0},                  // x / x
        {{0, 1, 0, 0, 0, 0}, 5.0, std::nullopt},         // denominator 0
        {{0, 1, 0, 0, 1, 0}, 0.0, std::nullopt},         // denominator 0 at this x
        {{0, 1, 0, 0, 0, 1e-320}, 1e300, std::nullopt},  // not finite
    };
    for (const auto& c : cases) {
        const auto value = applyConversion(c.c, c.x);
        EXPECT_EQ(value.has_value(), c.expected.has_value()) << c.x;
        if (value && c.expected) {
            EXPECT_DOUBLE_EQ(*value, *c.expected);
        }
    }
}

}  // namespace
}  // namespace host
