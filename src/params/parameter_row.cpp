// Value types, bit positions and rates of parameter rows (see parameter_row.h).
#include "params/parameter_row.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "config/c_number.h"
#include "params/csv_notation.h"
#include "plugin/host_interfaces.h"

static_assert(std::numeric_limits<float>::is_iec559,
              "rates narrow to float through IEEE rounding, infinities included");

namespace {

constexpr float kRateLimitMs = 1000.0f;

STValueType_t SizedType(int32_t nBitLength, uint32_t nValueKind, const char* pszFormat,
                        EHostDataType eByte, EHostDataType eWord, EHostDataType eLong) {
    if (nBitLength <= 8) {
        return {eByte, 0xFFu, nValueKind, pszFormat};
    }
    if (nBitLength <= 16) {
        return {eWord, 0xFFFFu, nValueKind, pszFormat};
    }
    return {eLong, 0xFFFFFFFFu, nValueKind, pszFormat};
}

}  // namespace

STValueType_t ChooseValueType(std::string_view strSigned, std::string_view strFloat,
                              int32_t nBitLength) {
    if (strSigned == "NO" && strFloat == "NO") {
        return SizedType(nBitLength, 1, "Conv_UnSigned_%d", HOST_UINT8, HOST_UINT16, HOST_UINT32);
    }
    if (strSigned == "NO" && strFloat == "YES") {
        return {HOST_FLOAT, 0xFFFFFFFFu, 2, "Conv_Float_%d"};
    }
    return SizedType(nBitLength, 0, "Conv_Signed_%d", HOST_INT8, HOST_INT16, HOST_INT32);
}

int16_t ConvertStartBit(int32_t nStartBit, int32_t nBitLength, bool bLsbFirst) {
    const int64_t llStart = nStartBit;
    if (bLsbFirst) {
        return SaturateTo<int16_t>(16 * (llStart / 8) + 7 - llStart);
    }
    return SaturateTo<int16_t>(64 - llStart - nBitLength);
}

uint64_t BitMaskOf(int32_t nStartBit, int32_t nBitLength) {
    if (nBitLength <= 0) {
        return 0;
    }
    const int64_t llLow = std::max<int64_t>(nStartBit, 0);
    const int64_t llHigh = std::min<int64_t>(int64_t{nStartBit} + nBitLength - 1, 63);
    if (llLow > llHigh) {
        return 0;
    }
    const uint64_t ullUpTo = llHigh == 63 ? ~uint64_t{0} : (uint64_t{1} << (llHigh + 1)) - 1;
    return ullUpTo & ~((uint64_t{1} << llLow) - 1);
}

uint16_t ByteCountOf(int32_t nBitLength) {
    if (nBitLength <= 0) {
        return 0;
    }
    return SaturateTo<uint16_t>((int64_t{nBitLength} + 7) / 8);
}

float ReadSubSampleRate(std::string_view strSubRate) {
    if (strSubRate.empty() || strSubRate == "-" || AtoiC(strSubRate) == 0) {
        return 0.0f;
    }
    return static_cast<float>(ReadDecimalReal(strSubRate));
}

float ReadRate(std::string_view strRate) {
    return static_cast<float>(ReadDecimalReal(strRate));
}

ERateCheck CheckRates(std::string_view strRate, float fRate, float fSubRate) {
    // A rate that is not a number ("nan") has no period either.
    if (strRate.empty() || strRate == "-" || std::isnan(fRate)) {
        return RATE_NOT_DEFINED;
    }
    // A negative rate, or one too small to give a whole nanosecond, has no period either:
    // the time grid would never advance.
    if (MillisecondsToNanoseconds(fRate) <= 0) {
        return RATE_ZERO;
    }
    if (fRate > kRateLimitMs) {
        return RATE_ABOVE_LIMIT;
    }
    if (fSubRate > 0.0f) {
        if (fSubRate < fRate) {
            return SUB_RATE_BELOW_RATE;
        }
        // Whole milliseconds must divide. A rate below 1 ms has no whole millisecond to
        // divide by, so no sub-sample rate is a multiple of it.
        const double dDivisor = std::trunc(fRate);
        if (dDivisor == 0.0 || std::fmod(std::trunc(fSubRate), dDivisor) != 0.0) {
            return SUB_RATE_NOT_MULTIPLE;
        }
    }
    if (fSubRate > kRateLimitMs) {
        return SUB_RATE_ABOVE_LIMIT;
    }
    return RATE_ACCEPTED;
}

const char* RateCheckFormat(ERateCheck eCheck) {
    switch (eCheck) {
        case RATE_NOT_DEFINED:
            return "ERROR: Parameter 0x%x:%s rate is not defined";
        case RATE_ZERO:
            return "ERROR: Parameter 0x%x:%s rate cann't be 0";
        case RATE_ABOVE_LIMIT:
            return "ERROR: Parameter 0x%x:%s rate can't be more than 1000 msec, Maximum rate for "
                   "periodic channel can be 1 Hz";
        case SUB_RATE_BELOW_RATE:
            return "ERROR: Parameter 0x%x:%s sub sample rate is less than actual rate";
        case SUB_RATE_NOT_MULTIPLE:
            return "ERROR: Parameter 0x%x:%s sub sample rate is not the multiplication of "
                   "parameter rate";
        case SUB_RATE_ABOVE_LIMIT:
            return "ERROR: Parameter 0x%x:%s sub sample rate can't be more than 1000 msec";
        case RATE_ACCEPTED:
            break;
    }
    return "";
}

int64_t MillisecondsToNanoseconds(float fMilliseconds) {
    // 2^63 is exact in float; every float below it converts without overflow.
    constexpr float kTwoTo63 = 9223372036854775808.0f;
    const float fNanoseconds = fMilliseconds * 1000000.0f;
    if (std::isnan(fNanoseconds)) {
        return 0;
    }
    if (fNanoseconds >= kTwoTo63) {
        return std::numeric_limits<int64_t>::max();
    }
    if (fNanoseconds < -kTwoTo63) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(fNanoseconds);
}
