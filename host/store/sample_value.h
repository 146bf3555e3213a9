// How the host reads a sample's bytes by the channel's data type code and applies the
// channel's rational conversion. Pure functions: the store and the tests share them.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace host {

// The six coefficients of value = (c0*x^2 + c1*x + c2) / (c3*x^2 + c4*x + c5).
using Coefficients = std::array<double, 6>;

struct RawValue {
    bool isFloat = false;
    int64_t integer = 0;
    double real = 0.0;
    double asDouble() const { return isFloat ? real : static_cast<double>(integer); }
};

// Bytes of one sample of a data type code (0 int8, 1 uint8, 2 int16, 3 uint16, 4 int32,
// 5 uint32, 6 float); 0 for an unknown code.
size_t sampleSize(uint32_t typeCode);

// `size` bytes hold exactly `count` samples of the type: the only calls whose bytes are read.
bool samplesFit(uint32_t typeCode, uint32_t count, size_t size);
// The same for samples of `each` bytes (0: none fit).
bool sizeHoldsSamples(size_t each, uint32_t count, size_t size);

// Reads one sample in the machine's byte order, as the data source wrote it; nothing when the code
// is unknown or `size` differs from the code's sample size.
std::optional<RawValue> readRaw(uint32_t typeCode, const uint8_t* data, size_t size);

namespace detail {
template <typename T>
T load(const uint8_t* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}
}  // namespace detail

// The same for a code whose sampleSize is not 0 and `data` holding that many bytes, which the
// caller has checked: inline, for readers of many samples of one type.
inline RawValue rawOf(uint32_t typeCode, const uint8_t* data) {
    static_assert(sizeof(float) == 4, "host float samples are 4 bytes");
    RawValue raw;
    switch (typeCode) {
        case 0:
            raw.integer = detail::load<int8_t>(data);
            break;
        case 1:
            raw.integer = detail::load<uint8_t>(data);
            break;
        case 2:
            raw.integer = detail::load<int16_t>(data);
            break;
        case 3:
            raw.integer = detail::load<uint16_t>(data);
            break;
        case 4:
            raw.integer = detail::load<int32_t>(data);
            break;
        case 5:
            raw.integer = detail::load<uint32_t>(data);
            break;
        default:
            raw.isFloat = true;
            raw.real = detail::load<float>(data);
            break;
    }
    return raw;
}

// Nothing when the denominator is 0 or the result is not a finite number.
std::optional<double> applyConversion(const Coefficients& c, double x);

// The same with NaN for nothing (a result is never NaN): inline, for readers of many samples.
inline double convertedOrNaN(const Coefficients& c, double x) {
    const double denominator = c[3] * x * x + c[4] * x + c[5];
    if (denominator == 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double value = (c[0] * x * x + c[1] * x + c[2]) / denominator;
    return std::isfinite(value) ? value : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace host
