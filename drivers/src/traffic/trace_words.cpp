// Splitting and number reading for the text trace formats.
#include "traffic/trace_words.h"

#include <charconv>

namespace cansim::trace {

Words splitWords(std::string_view line) {
    Words words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            if (words.count == kMaxWords) {
                words.count = kMaxWords + 1;
                return words;
            }
            words.word[words.count++] = line.substr(start, i - start);
        }
    }
    return words;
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
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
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
