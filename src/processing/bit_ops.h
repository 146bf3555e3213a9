// Bit and time arithmetic of decoding, written so that no input from the parameter file or
// the adapter can reach undefined behaviour: shifts outside the word give 0 and the grid
// arithmetic wraps like the two's-complement machine the time stamps come from.
#pragma once

#include <bit>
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

// Sign extension of a field of `nBits` bits held in the low bits of `ullRaw`: the pair
// (sign bit, fill) is precomputed once per parameter, see SignExtension.
struct STSignExtension_t {
    uint64_t ullSignBit = 0;  // 0: nothing to extend
    uint64_t ullFill = 0;     // bits set above the field when its sign bit is set
};

// For a field of `nFieldBits` sent in `nSentBits`: nothing to do when the field fills the
// sent size (or is empty).
constexpr STSignExtension_t SignExtension(int nFieldBits, int nSentBits) {
    if (nFieldBits <= 0 || nFieldBits >= nSentBits || nFieldBits >= 64) {
        return {};
    }
    return {uint64_t{1} << (nFieldBits - 1), ~uint64_t{0} << nFieldBits};
}

constexpr uint64_t ApplySignExtension(uint64_t ullRaw, const STSignExtension_t& ext) {
    return (ullRaw & ext.ullSignBit) != 0 ? (ullRaw | ext.ullFill) : ullRaw;
}

constexpr int PopCount(uint64_t ullMask) {
    return std::popcount(ullMask);
}

}  // namespace cds_bits
