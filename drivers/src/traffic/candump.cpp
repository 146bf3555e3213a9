// The candump log line parser; the grammar and examples are in candump.h.
#include "traffic/candump.h"

#include <algorithm>

#include "cansim/control.h"
#include "traffic/trace_words.h"

namespace cansim {
namespace {

constexpr uint32_t kMaxStandardId = 0x7FF;
constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;

// A cursor over the line; every read checks the end.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : m_pos(text.data()), m_end(text.data() + text.size()) {}

    bool atEnd() const { return m_pos == m_end; }
    char peek() const { return atEnd() ? '\0' : *m_pos; }
    bool take(char c) {
        if (atEnd() || *m_pos != c) {
            return false;
        }
        ++m_pos;
        return true;
    }
    // The value of the next character as a hex digit, -1 (nothing read) when it is none.
    int hexDigit() {
        const int digit = atEnd() ? -1 : hexValue(*m_pos);
        m_pos += digit >= 0 ? 1 : 0;
        return digit;
    }
    std::size_t skipSpaces() {
        const char* const start = m_pos;
        while (!atEnd() && (*m_pos == ' ' || *m_pos == '\t')) {
            ++m_pos;
        }
        return static_cast<std::size_t>(m_pos - start);
    }
    // Up to maxDigits decimal digits; the count read, 0 when none.
    std::size_t decimal(std::size_t maxDigits, uint64_t& value) {
        std::size_t n = 0;
        value = 0;
        while (n < maxDigits && !atEnd() && static_cast<unsigned>(*m_pos - '0') < 10) {
            value = value * 10 + static_cast<uint64_t>(*m_pos++ - '0');
            ++n;
        }
        return n;
    }
    // Hex digits up to the next non-hex character, at most maxDigits + 1 so that an
    // over-long run is seen.
    std::size_t hex(std::size_t maxDigits, uint32_t& value) {
        std::size_t n = 0;
        value = 0;
        int digit = 0;
        while (n <= maxDigits && (digit = hexDigit()) >= 0) {
            value = (value << 4) | static_cast<uint32_t>(digit);
            ++n;
        }
        return n;
    }
    std::string_view word() {
        const char* const start = m_pos;
        while (!atEnd() && *m_pos != ' ' && *m_pos != '\t') {
            ++m_pos;
        }
        return std::string_view(start, static_cast<std::size_t>(m_pos - start));
    }

    bool atHexDigit() const { return !atEnd() && hexValue(*m_pos) >= 0; }

    static int hexValue(char c) { return trace::hexDigitValue(c); }

  private:
    const char* m_pos;
    const char* m_end;
};

bool parseTime(Cursor& in, uint64_t& timeNs) {
    uint64_t seconds = 0;
    uint64_t fraction = 0;
    if (!in.take('(') || in.decimal(10, seconds) == 0 || !in.take('.')) {
        return false;
    }
    std::size_t digits = in.decimal(9, fraction);
    if (digits == 0 || !in.take(')')) {
        return false;
    }
    static constexpr uint64_t kScale[] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                          10000,      1000,      100,      10,      1};
    // At most 9999999999 s: the product stays below 2^64.
    timeNs = seconds * 1000000000u + fraction * kScale[digits];
    return true;
}

bool parseInterface(Cursor& in, SourceFrame& frame) {
    const std::string_view name = in.word();
    if (name.empty() || name.size() > kMaxInterfaceName ||
        name.find('#') != std::string_view::npos) {
        return false;
    }
    frame.interfaceName.fill('\0');
    std::copy(name.begin(), name.end(), frame.interfaceName.begin());
    return true;
}

bool parseId(Cursor& in, SourceFrame& frame) {
    uint32_t id = 0;
    const std::size_t digits = in.hex(8, id);
    if (digits == 3 && id <= kMaxStandardId) {
        frame.id = id;
        return true;
    }
    if (digits == 8 && id <= kMaxExtendedId) {
        frame.id = id | CANSIM_EXTENDED_ID;
        return true;
    }
    return false;
}

bool parsePayload(Cursor& in, SourceFrame& frame) {
    frame.data.fill(0);
    if (in.take('R') || in.take('r')) {
        frame.remote = true;
        uint64_t dlc = 0;
        if (in.decimal(1, dlc) == 1 && dlc > 8) {
            return false;
        }
        frame.dlc = static_cast<uint8_t>(dlc);
        return true;
    }
    uint8_t count = 0;
    for (int high = in.hexDigit(); high >= 0; high = in.hexDigit()) {
        const int low = in.hexDigit();
        if (count == 8 || low < 0) {
            return false;
        }
        frame.data[count++] = static_cast<uint8_t>(high << 4 | low);
        // A dot separates two bytes; it may neither end the data nor come twice.
        if (in.take('.') && !in.atHexDigit()) {
            return false;
        }
    }
    frame.dlc = count;
    return true;
}

}  // namespace

CandumpLine parseCandumpLine(std::string_view line, SourceFrame& frame, uint64_t& timeNs) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    Cursor in(line);
    in.skipSpaces();
    if (in.atEnd()) {
        return CandumpLine::kBlank;
    }
    SourceFrame parsed;
    uint64_t time = 0;
    if (!parseTime(in, time) || in.skipSpaces() == 0 || !parseInterface(in, parsed) ||
        in.skipSpaces() == 0 || !parseId(in, parsed) || !in.take('#') ||
        !parsePayload(in, parsed)) {
        return CandumpLine::kMalformed;
    }
    // candump -x adds the direction: R received, T sent by the logging node itself.
    if (in.skipSpaces() > 0 && !in.atEnd() && !in.take('R')) {
        in.take('T');
    }
    in.skipSpaces();
    if (!in.atEnd()) {
        return CandumpLine::kMalformed;
    }
    frame = parsed;
    timeNs = time;
    return CandumpLine::kFrame;
}

}  // namespace cansim
