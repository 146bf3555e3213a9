// Splitting and number reading for the text trace formats.
#include "traffic/trace_words.h"

namespace cansim::trace {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

Words splitWords(std::string_view line) {
    Words words;
    const char* at = line.data();
    const char* const end = at + line.size();
    for (;;) {
        while (at != end && isBlank(*at)) {
            ++at;
        }
        if (at == end) {
            return words;
        }
        const char* const start = at;
        while (at != end && !isBlank(*at)) {
            ++at;
        }
        if (words.count == kMaxWords) {
            words.count = kMaxWords + 1;
            return words;
        }
        words.word[words.count++] = std::string_view(start, static_cast<std::size_t>(at - start));
    }
}

bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool readUnsigned(std::string_view text, int base, uint64_t max, uint64_t& out) {
    if (text.empty()) {
        return false;
    }
    uint64_t value = 0;
    for (const char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0 || digit >= base ||
            __builtin_mul_overflow(value, static_cast<uint64_t>(base), &value) ||
            __builtin_add_overflow(value, static_cast<uint64_t>(digit), &value)) {
            return false;
        }
    }
    if (value > max) {
        return false;
    }
    out = value;
    return true;
}

bool readTime(std::string_view text, uint64_t unitNs, uint64_t& outNs) {
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    uint64_t units = 0;
    // At most 10^10 units: the products below stay under 2^64 for units up to seconds.
    if (!readUnsigned(whole, 10, 9999999999u, units) || fraction.size() > 9) {
        return false;
    }
    uint64_t fractionNs = 0;
    uint64_t scale = unitNs;
    for (const char c : fraction) {
        if (c < '0' || c > '9') {
            return false;
        }
        scale /= 10;
        fractionNs += static_cast<uint64_t>(c - '0') * scale;
    }
    outNs = units * unitNs + fractionNs;
    return true;
}

}  // namespace cansim::trace
