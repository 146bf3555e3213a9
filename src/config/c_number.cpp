#include "config/c_number.h"

#include <algorithm>
#include <cctype>
#include <limits>

int32_t AtoiC(std::string_view strText) {
    size_t i = 0;
    while (i < strText.size() && std::isspace(static_cast<unsigned char>(strText[i]))) {
        ++i;
    }
    bool bNegative = false;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-')) {
        bNegative = strText[i] == '-';
        ++i;
    }
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t llValue = 0;
    for (; i < strText.size() && std::isdigit(static_cast<unsigned char>(strText[i])); ++i) {
        llValue = llValue * 10 + (strText[i] - '0');
        if (llValue > kLimit) {
            llValue = kLimit;
        }
    }
    if (bNegative) {
        return static_cast<int32_t>(-llValue);
    }
    return static_cast<int32_t>(std::min<int64_t>(llValue, kLimit - 1));
}
