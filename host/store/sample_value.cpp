// Sample bytes to raw and converted values.
#include "store/sample_value.h"

#include <cmath>

namespace host {

size_t sampleSize(uint32_t typeCode) {
    switch (typeCode) {
        case 0:
        case 1:
            return 1;
        case 2:
        case 3:
            return 2;
        case 4:
        case 5:
        case 6:
            return 4;
        default:
            return 0;
    }
}

bool samplesFit(uint32_t typeCode, uint32_t count, size_t size) {
    return sizeHoldsSamples(sampleSize(typeCode), count, size);
}

// A sample's size is a few bytes, so `count` of them cannot overflow 64 bits.
bool sizeHoldsSamples(size_t each, uint32_t count, size_t size) {
    return each != 0 && count != 0 && size == each * count;
}

std::optional<RawValue> readRaw(uint32_t typeCode, const uint8_t* data, size_t size) {
    const size_t expected = sampleSize(typeCode);
    if (expected == 0 || size != expected || data == nullptr) {
        return std::nullopt;
    }
    return rawOf(typeCode, data);
}

std::optional<double> applyConversion(const Coefficients& c, double x) {
    const double value = convertedOrNaN(c, x);
    return std::isnan(value) ? std::nullopt : std::optional<double>(value);
}

}  // namespace host
