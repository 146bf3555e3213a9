// Word-level helpers shared by the text trace parsers: a line split at blanks without
// allocating, and checked number readers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace cansim::trace {

constexpr std::size_t kMaxWords = 40;

struct Words {
    std::array<std::string_view, kMaxWords> word{};
    std::size_t count = 0;  // kMaxWords + 1 when the line had more
    std::string_view operator[](std::size_t i) const { return i < count ? word[i] : ""; }
};

Words splitWords(std::string_view line);
// The value of a hex digit, -1 for any other character.
inline int hexDigitValue(char c) {
    static constexpr std::array<int8_t, 256> kValues = [] {
        std::array<int8_t, 256> values{};
        values.fill(-1);
        for (int d = 0; d < 16; ++d) {
            values[static_cast<std::size_t>("0123456789abcdef"[d])] = static_cast<int8_t>(d);
            values[static_cast<std::size_t>("0123456789ABCDEF"[d])] = static_cast<int8_t>(d);
        }
        return values;
    }();
    return kValues[static_cast<unsigned char>(c)];
}
// Case-insensitive equality of ASCII words.
bool same(std::string_view a, std::string_view b);
// Whole word in base 16 or 10, at most `max`.
bool readUnsigned(std::string_view text, int base, uint64_t max, uint64_t& out);
// "12.345" seconds (or milliseconds when `unitNs` is 1e6) into nanoseconds; no sign.
bool readTime(std::string_view text, uint64_t unitNs, uint64_t& outNs);

}  // namespace cansim::trace
