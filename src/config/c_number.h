// Numbers read from text with the C library's atoi rule — leading blanks, an optional sign,
// digits up to the first other character, 0 when there are none — but saturating at the
// 32-bit limits instead of overflowing.
#pragma once

#include <cstdint>
#include <string_view>

int32_t AtoiC(std::string_view strText);
