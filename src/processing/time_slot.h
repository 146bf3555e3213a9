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

// Tolerances of a plain grid of interval R: around the last slot, and around the next.
constexpr int64_t NearTolerance(int64_t R) {
    return R / 10;
}
constexpr int64_t NextTolerance(int64_t R) {
    return cds_bits::WrapMul(9, R) / 10;
}

// Off the grid: a frame not after the last slot is treated as its repeat.
constexpr bool PlaceOffGrid(int64_t T, int64_t L, int64_t& llGridTime) {
    if (L >= T) {
        llGridTime = L;
        return true;
    }
    llGridTime = 0;
    return false;
}

// A grid without sub-sampling, its tolerances worked out beforehand.
constexpr bool PlaceOnPlainGrid(int64_t R, int64_t llNear, int64_t llNext, int64_t T, int64_t L,
                                int64_t& llGridTime) {
    using cds_bits::WrapAdd;
    using cds_bits::WrapSub;
    if (WrapSub(L, llNear) <= T && T <= WrapAdd(L, llNear)) {
        llGridTime = L;
        return true;
    }
    const int64_t N = WrapAdd(L, R);
    if (WrapSub(N, llNext) <= T && T <= WrapAdd(N, llNext)) {
        llGridTime = N;
        return true;
    }
    return PlaceOffGrid(T, L, llGridTime);
}

constexpr bool PlaceOnGrid(int64_t R, int64_t T, int64_t L, int64_t S, int64_t& llGridTime) {
    using cds_bits::WrapAdd;
    using cds_bits::WrapSub;
    if (S <= 0) {
        return PlaceOnPlainGrid(R, NearTolerance(R), NextTolerance(R), T, L, llGridTime);
    }
    // Sub-sampled: only every S-th grid point counts, R is the tolerance around it.
    const int64_t N = WrapAdd(L, S);
    if (!(T > WrapAdd(N, R))) {
        llGridTime = T > WrapSub(N, R) ? N : L;
        return true;
    }
    return PlaceOffGrid(T, L, llGridTime);
}
