// How the values of the parameter CSV (and of the start-up message file) are written:
// "0x" CAN identifiers, binary mux ID patterns with wildcard bits, and decimal reals.
// Decimal integers use AtoiC (config/c_number.h).
//
// Examples, as they stand in a file:
//   "0x1A0", "0x1a0", "0x000001A0"  -> identifier 416; "0x" -> identifier 0
//   " 0x1A0", "0X1A0", "0x1G0"      -> not identifiers
//   "1x0x" -> value 1 (reading stops at the x), defined, wildcard mask 0b1010
//   "-"    -> value 0, not defined, mask 0;  ""  -> value 0, not defined
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

// The value the hexadecimal readers give for a character that is not a hexadecimal digit.
inline constexpr uint32_t kInvalidHexValue = 0xFFFFFFFFu;

// Hexadecimal digits (0-9, a-f, A-F) summed modulo 2^32, so only the last eight count;
// kInvalidHexValue when any character is not a digit. No digits read as 0.
uint32_t ParseHexDigits(std::string_view strDigits);

// A field that begins with "0x" (lower-case x) followed only by hexadecimal digits. On
// success writes the value to `dwValue`; otherwise, and for kInvalidHexValue, which can
// never be an identifier, returns false and leaves `dwValue` as it was.
bool ParseHexIdentifier(std::string_view strField, uint32_t& dwValue);

// A mux ID pattern's plain value: every "-" read as 0, then read in base 2 as strtoul
// does (leading blanks, an optional "+", digits up to the first other character, so a
// wildcard pattern stops at its first x). Values beyond 32 bits give 0xFFFFFFFF.
uint32_t MuxIdValue(std::string_view strPattern);
// The same with every x or X also read as 0: the fixed bits of a wildcard pattern.
uint32_t MuxIdWildValue(std::string_view strPattern);
// False for an empty pattern or one holding "-" (a parameter without mux ID).
bool IsMuxIdDefined(std::string_view strPattern);
bool HasMuxWildcard(std::string_view strPattern);
// 0 without wildcards; otherwise 0 for every x or X and 1 for every other character, read
// in base 2.
uint32_t MuxWildcardMask(std::string_view strPattern);

// Reads like the C library's atof in the "C" locale whatever locale the host process
// has set: leading blanks, a sign, decimal or "0x" hexadecimal forms, "inf" and "nan";
// 0 when no number starts the text; +-HUGE_VAL or 0 when out of range.
double ReadDecimalReal(std::string_view strText);

// A value computed from the file, narrowed to the type of the field that keeps it,
// saturating at that type's limits rather than wrapping.
template <typename T>
T SaturateTo(int64_t llValue) {
    return static_cast<T>(
        std::clamp<int64_t>(llValue, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}
