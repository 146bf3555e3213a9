// Readers of the CSV value notations (see csv_notation.h).
#include "params/csv_notation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// isspace of the "C" locale, independent of the process locale.
bool IsCSpace(char ch) {
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

int HexDigitValue(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    return -1;
}

bool IsWildcard(char ch) {
    return ch == 'x' || ch == 'X';
}

// strtoul(base 2) over the pattern with "-" (and, when asked, x) read as "0".
uint32_t ReadBase2(std::string_view strPattern, bool bWildcardAsZero) {
    size_t i = 0;
    while (i < strPattern.size() && IsCSpace(strPattern[i])) {
        ++i;
    }
    if (i < strPattern.size() && strPattern[i] == '+') {
        ++i;
    }
    uint64_t ullValue = 0;
    for (; i < strPattern.size(); ++i) {
        const char ch = strPattern[i];
        const bool bZero = ch == '0' || ch == '-' || (bWildcardAsZero && IsWildcard(ch));
        if (!bZero && ch != '1') {
            break;
        }
        ullValue = (ullValue << 1) | (bZero ? 0u : 1u);
        if (ullValue > std::numeric_limits<uint32_t>::max()) {
            return std::numeric_limits<uint32_t>::max();
        }
    }
    return static_cast<uint32_t>(ullValue);
}

// A number from_chars found out of range is either above the double range or below it;
// the position of its first significant digit plus its exponent tells which. `bHex`
// counts hexadecimal digits as four bits against a binary exponent.
bool IsOverflow(std::string_view strNumber, bool bHex) {
    int64_t llMagnitude = 0;
    bool bSignificant = false;
    bool bFraction = false;
    size_t i = 0;
    for (; i < strNumber.size(); ++i) {
        const char ch = strNumber[i];
        if (ch == '.') {
            bFraction = true;
            continue;
        }
        const int nDigit = bHex ? HexDigitValue(ch) : (ch >= '0' && ch <= '9' ? ch - '0' : -1);
        if (nDigit < 0) {
            break;
        }
        bSignificant = bSignificant || nDigit != 0;
        if (bSignificant && !bFraction) {
            ++llMagnitude;
        } else if (!bSignificant && bFraction) {
            --llMagnitude;
        }
    }
    int64_t llExponent = 0;
    const bool bExponent =
        i + 1 < strNumber.size() && (bHex ? (strNumber[i] == 'p' || strNumber[i] == 'P')
                                          : (strNumber[i] == 'e' || strNumber[i] == 'E'));
    if (bExponent) {
        const bool bNegative = strNumber[i + 1] == '-';
        size_t j = i + 1 + ((strNumber[i + 1] == '-' || strNumber[i + 1] == '+') ? 1 : 0);
        for (; j < strNumber.size() && strNumber[j] >= '0' && strNumber[j] <= '9'; ++j) {
            llExponent = std::min<int64_t>(llExponent * 10 + (strNumber[j] - '0'), 1 << 30);
        }
        llExponent = bNegative ? -llExponent : llExponent;
    }
    return (bHex ? 4 * llMagnitude : llMagnitude) + llExponent > 0;
}

}  // namespace

uint32_t ParseHexDigits(std::string_view strDigits) {
    uint32_t dwValue = 0;
    for (const char ch : strDigits) {
        const int nDigit = HexDigitValue(ch);
        if (nDigit < 0) {
            return kInvalidHexValue;
        }
        // Shifting out the top digit is the reduction modulo 2^32.
        dwValue = (dwValue << 4) | static_cast<uint32_t>(nDigit);
    }
    return dwValue;
}

bool ParseHexIdentifier(std::string_view strField, uint32_t& dwValue) {
    if (!strField.starts_with("0x")) {
        return false;
    }
    const uint32_t dwParsed = ParseHexDigits(strField.substr(2));
    if (dwParsed == kInvalidHexValue) {
        return false;
    }
    dwValue = dwParsed;
    return true;
}

uint32_t MuxIdValue(std::string_view strPattern) {
    return ReadBase2(strPattern, false);
}

uint32_t MuxIdWildValue(std::string_view strPattern) {
    return ReadBase2(strPattern, true);
}

bool IsMuxIdDefined(std::string_view strPattern) {
    return !strPattern.empty() && strPattern.find('-') == std::string_view::npos;
}

bool HasMuxWildcard(std::string_view strPattern) {
    return strPattern.find_first_of("xX") != std::string_view::npos;
}

uint32_t MuxWildcardMask(std::string_view strPattern) {
    if (!HasMuxWildcard(strPattern)) {
        return 0;
    }
    uint64_t ullMask = 0;
    for (const char ch : strPattern) {
        ullMask = (ullMask << 1) | (IsWildcard(ch) ? 0u : 1u);
        if (ullMask > std::numeric_limits<uint32_t>::max()) {
            return std::numeric_limits<uint32_t>::max();
        }
    }
    return static_cast<uint32_t>(ullMask);
}

double ReadDecimalReal(std::string_view strText) {
    size_t i = 0;
    while (i < strText.size() && IsCSpace(strText[i])) {
        ++i;
    }
    bool bNegative = false;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-')) {
        bNegative = strText[i] == '-';
        ++i;
    }
    std::string_view strNumber = strText.substr(i);
    const bool bHex = strNumber.size() >= 2 && strNumber[0] == '0' &&
                      (strNumber[1] == 'x' || strNumber[1] == 'X');
    if (bHex) {
        strNumber.remove_prefix(2);
    }
    // from_chars takes a sign of its own, which atof would not read a second time.
    if (strNumber.empty() || strNumber[0] == '-') {
        return 0.0;
    }
    double dValue = 0.0;
    const auto result =
        std::from_chars(strNumber.data(), strNumber.data() + strNumber.size(), dValue,
                        bHex ? std::chars_format::hex : std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        dValue = IsOverflow(strNumber, bHex) ? HUGE_VAL : 0.0;
    } else if (result.ec != std::errc()) {
        dValue = 0.0;
    }
    return bNegative ? -dValue : dValue;
}
