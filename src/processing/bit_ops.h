// Bit and time arithmetic of decoding, written so that no input from the parameter file or
// the adapter can reach undefined behaviour: shifts outside the word give 0 and the grid
// arithmetic wraps like the two's-complement machine the time stamps come from.
#pragma once

#include <cstdint>

namespace cds_bits {

// Bits `nStart` .. `nStart` + `nLength` - 1 set, clipped to the 64-bit word.
constexpr uint64_t BitRangeMask(int64_t nStart, int64_t nLength) {
    if (nLength <= 0) {
        return 0;
    }
    const int64_t nLow = nStart < 0 ? 0 : nStart;
    const int64_t nHigh = (nStart + nLength - 1) > 63 ? 63 : (nStart + nLength - 1);
    if (nLow > nHigh) {
        return 0;
    }
    const int64_t nWidth = nHigh - nLow + 1;
    const uint64_t ullLowBits = nWidth >= 64 ? ~uint64_t{0} : (uint64_t{1} << nWidth) - 1;
    return ullLowBits << nLow;
}

// A field that does not start inside the 64-bit word has no value: shifts outside 0..63
// give 0 instead of the undefined result of the plain operator.
constexpr uint64_t ShiftRightOrZero(uint64_t ullValue, int64_t nShift) {
    return (nShift < 0 || nShift >= 64) ? 0 : (ullValue >> nShift);
}

// Signed arithmetic that wraps instead of overflowing (time stamps are unsigned on the
// adapter; parameter rates are not range-checked for sign).
constexpr int64_t WrapAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t WrapSub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
constexpr int64_t WrapMul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// The bytes of `ullValue` in reverse order (compilers turn this into one instruction).
constexpr uint64_t ByteSwap(uint64_t ullValue) {
    ullValue =
        ((ullValue & 0x00FF00FF00FF00FFull) << 8) | ((ullValue >> 8) & 0x00FF00FF00FF00FFull);
    ullValue =
        ((ullValue & 0x0000FFFF0000FFFFull) << 16) | ((ullValue >> 16) & 0x0000FFFF0000FFFFull);
    return (ullValue << 32) | (ullValue >> 32);
}

}  // namespace cds_bits
