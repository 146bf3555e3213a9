// The value notations of the parameter CSV: "0x" identifiers, hexadecimal digits, binary
// mux ID patterns and decimal reals (checked against the C library as the oracle).
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "params/csv_notation.h"

namespace {

struct IdentifierCase {
    const char* field;
    bool accepted;
    uint32_t value;
};

TEST(HexIdentifier, AcceptsOnlyLowerCaseZeroXFollowedByHexDigits) {
    const IdentifierCase cases[] = {
        {"0x1A0", true, 416},
        {"0x1a0", true, 416},
        {"0x000001A0", true, 416},
        {"0x", true, 0},
        {"0x7FF", true, 0x7FF},
        {"0x1FFFFFFF", true, 0x1FFFFFFF},
        // Only the last eight digits count.
        {"0x123456789", true, 0x23456789},
        {"0x100000000", true, 0},
        // The parser's failure value is never an identifier, however it is reached.
        {"0xFFFFFFFF", false, 0},
        {"0x1FFFFFFFF", false, 0},
        {" 0x1A0", false, 0},
        {"0X1A0", false, 0},
        {"0x1G0", false, 0},
        {"0x1A0 ", false, 0},
        {"0x-1", false, 0},
        {"", false, 0},
        {"0", false, 0},
        {"1A0", false, 0},
        {"Bus", false, 0},
    };
    for (const IdentifierCase& c : cases) {
        SCOPED_TRACE(c.field);
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(ParseHexIdentifier(c.field, value), c.accepted);
        EXPECT_EQ(value, c.accepted ? c.value : 0xDEADBEEF) << "untouched on failure";
    }
}

TEST(HexDigits, SumModuloTwoToThe32OrFailureValue) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"", 0},
        {"ff", 0xFF},
        {"FF", 0xFF},
        {"aBc", 0xABC},
        {"100000000", 0},
        {"g", 0xFFFFFFFF},
        {"1 2", 0xFFFFFFFF},
        {"0x10", 0xFFFFFFFF},
        {"FFFFFFFF", 0xFFFFFFFF},
    };
    for (const auto& [digits, value] : cases) {
        EXPECT_EQ(ParseHexDigits(digits), value) << digits;
    }
}

struct MuxCase {
    std::string pattern;
    uint32_t value;
    uint32_t wildValue;
    bool defined;
    bool wildcard;
    uint32_t mask;
};

TEST(MuxIdPattern, ValueDefinitionAndWildcardMask) {
    const std::string ones32(32, '1');
    const MuxCase cases[] = {
        {"1x0x", 1, 0b1000, true, true, 0b1010},
        {"-", 0, 0, false, false, 0},
        {"", 0, 0, false, false, 0},
        {"01", 1, 1, true, false, 0},
        {"10", 2, 2, true, false, 0},
        {"1x", 1, 2, true, true, 0b10},
        {"X1", 0, 1, true, true, 0b01},
        // strtoul with base 2 after "-" reads as 0: blanks skipped, a "+" taken.
        {"1-1", 5, 5, false, false, 0},
        {" 101", 5, 5, true, false, 0},
        {"+11", 3, 3, true, false, 0},
        {"2", 0, 0, true, false, 0},
        {"11a", 3, 3, true, false, 0},
        {ones32, 0xFFFFFFFF, 0xFFFFFFFF, true, false, 0},
        {"1" + ones32, 0xFFFFFFFF, 0xFFFFFFFF, true, false, 0},
        {"1" + std::string(32, '0'), 0xFFFFFFFF, 0xFFFFFFFF, true, false, 0},
        {"x" + ones32, 0, 0xFFFFFFFF, true, true, 0xFFFFFFFF},
        {"1" + std::string(32, 'x'), 1, 0xFFFFFFFF, true, true, 0xFFFFFFFF},
    };
    for (const MuxCase& c : cases) {
        SCOPED_TRACE("pattern '" + c.pattern + "'");
        EXPECT_EQ(MuxIdValue(c.pattern), c.value);
        EXPECT_EQ(MuxIdWildValue(c.pattern), c.wildValue);
        EXPECT_EQ(IsMuxIdDefined(c.pattern), c.defined);
        EXPECT_EQ(HasMuxWildcard(c.pattern), c.wildcard);
        EXPECT_EQ(MuxWildcardMask(c.pattern), c.mask);
    }
}

TEST(DecimalReal, ReadsLikeAtof) {
    const std::pair<const char*, double> cases[] = {
        {"1.5", 1.5},
        {"  2.5", 2.5},
        {"+3", 3},
        {"-0.25", -0.25},
        {"abc", 0},
        {"", 0},
        {"10ms", 10},
        {"1e3", 1000},
        {".5", 0.5},
        {"0x10", 16},
        {"0x1p3", 8},
        {"0x", 0},
        {"0xg", 0},
        {"--5", 0},
        {"+-5", 0},
        {"0x-5", 0},
        {"1e", 1},
        {"1e+", 1},
        {" -1000.5", -1000.5},
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1e-400", 0},
        {"inf", HUGE_VAL},
        {"-Infinity", -HUGE_VAL},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(ReadDecimalReal(text), value) << text;
    }
    EXPECT_TRUE(std::isnan(ReadDecimalReal("nan")));
    EXPECT_EQ(ReadDecimalReal("0.1"), 0.1);
}

// The C library in the "C" locale is the oracle; random texts mix the characters that
// make numbers, signs, exponents and hexadecimal forms.
TEST(DecimalReal, AgreesWithStrtodOnRandomTexts) {
    const unsigned seed = 20261204;
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    const std::string alphabet = "0123456789012345.eE+-xXpP abcfinINAt";
    std::uniform_int_distribution<size_t> length(0, 14);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        for (size_t n = length(random); n > 0; --n) {
            text += alphabet[pick(random)];
        }
        const double expected = std::strtod(text.c_str(), nullptr);
        const double actual = ReadDecimalReal(text);
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(actual)) << "'" << text << "'";
        } else {
            ASSERT_EQ(actual, expected) << "'" << text << "'";
        }
    }
}

// A host process may set a locale whose decimal separator is a comma; the file's values
// keep their full-stop meaning.
TEST(DecimalReal, IgnoresTheProcessLocale) {
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* chosen = nullptr;
    for (const char* name : locales) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    const double value = ReadDecimalReal("1.5");
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(value, 1.5) << chosen;
}

TEST(SaturateTo, ClampsAtTheLimitsOfTheTargetType) {
    EXPECT_EQ(SaturateTo<int16_t>(40000), 32767);
    EXPECT_EQ(SaturateTo<int16_t>(-40000), -32768);
    EXPECT_EQ(SaturateTo<uint16_t>(-1), 0);
    EXPECT_EQ(SaturateTo<int>(int64_t{1} << 40), 2147483647);
    EXPECT_EQ(SaturateTo<int>(-7), -7);
}

}  // namespace
