// The time-slot check: where a frame at time T falls on a parameter's sample grid, given
// the grid time L of the parameter's last accepted frame, its sample interval R and its
// sub-sample interval S (0 when not sub-sampled). All values are signed nanoseconds on the
// adapter's time base; divisions truncate toward zero.
//
// Accepted: `llGridTime` is L (a repeat of the last slot) or the next slot's time. Late
// (returns false): the frame lies after the grid's tolerance; `llGridTime` is 0 and the
// caller counts the frame as dropped.
#pragma once

#include <cstdint>

#include "processing/bit_ops.h"

constexpr bool PlaceOnGrid(int64_t R, int64_t T, int64_t L, int64_t S, int64_t& llGridTime) {
    using cds_bits::WrapAdd;
    using cds_bits::WrapMul;
    using cds_bits::WrapSub;
    if (S > 0) {
        // Sub-sampled: only every S-th grid point counts, R is the tolerance around it.
        const int64_t N = WrapAdd(L, S);
        if (!(T > WrapAdd(N, R))) {
            llGridTime = T > WrapSub(N, R) ? N : L;
            return true;
        }
    } else {
        if (WrapSub(L, R / 10) <= T && T <= WrapAdd(L, R / 10)) {
            llGridTime = L;
            return true;
        }
        const int64_t N = WrapAdd(L, R);
        const int64_t llTolerance = WrapMul(9, R) / 10;
        if (WrapSub(N, llTolerance) <= T && T <= WrapAdd(N, llTolerance)) {
            llGridTime = N;
            return true;
        }
    }
    // Off the grid: a frame not after the last slot is treated as its repeat.
    if (L >= T) {
        llGridTime = L;
        return true;
    }
    llGridTime = 0;
    return false;
}
