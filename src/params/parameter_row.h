// What one parameter row becomes: its host data type and value mask, the bit position of
// its value in the frame's 64-bit word, and its rates with their checks.
//
//   LSB first, start bit 7,  length 8  -> startBit 0,  bitMask 0xFF
//   LSB first, start bit 12, length 4  -> startBit 11, bitMask 0x7800
//   MSB first, start bit 0,  length 8  -> startBit 56, bitMask 0xFF00000000000000
//   rate 10, sub-sample rate 25 -> "not the multiplication"; rate 1000 passes, 1000.5 fails
#pragma once

#include <cstdint>
#include <string_view>

// Chosen from the signed and float columns and the bit length.
struct STValueType_t {
    uint32_t dwDataType;  // EHostDataType
    uint32_t dwValueMask;
    uint32_t nValueKind;              // 0 signed, 1 unsigned, 2 float
    const char* pszConversionFormat;  // printf format taking the conversion number
};

// "NO"/"NO" unsigned, "NO"/"YES" float, anything else signed (the words are case-sensitive).
STValueType_t ChooseValueType(std::string_view strSigned, std::string_view strFloat,
                              int32_t nBitLength);

// The shift that brings the parameter's lowest bit to bit 0 of the frame's 64-bit word:
// LSB first 16 * (s / 8) + 7 - s (keeps the byte, mirrors the bit), MSB first 64 - s - length.
// Saturates at the 16-bit limits for start bits no frame can have.
int16_t ConvertStartBit(int32_t nStartBit, int32_t nBitLength, bool bLsbFirst);
// Bits nStartBit to nStartBit + nBitLength - 1, limited to the 64 bits of the word.
uint64_t BitMaskOf(int32_t nStartBit, int32_t nBitLength);
// The bit length divided by 8, rounded up; 0 for lengths below 1.
uint16_t ByteCountOf(int32_t nBitLength);

enum ERateCheck {
    RATE_ACCEPTED,
    RATE_NOT_DEFINED,
    RATE_ZERO,
    RATE_ABOVE_LIMIT,
    SUB_RATE_BELOW_RATE,
    SUB_RATE_NOT_MULTIPLE,
    SUB_RATE_ABOVE_LIMIT,
};

// Column 23 as a 32-bit float: 0 (none) when empty, "-", or its integer part reads as 0.
float ReadSubSampleRate(std::string_view strSubRate);
// Column 22 as a 32-bit float.
float ReadRate(std::string_view strRate);
// The checks in the order the user meets them. `strRate` is column 22 as written.
ERateCheck CheckRates(std::string_view strRate, float fRate, float fSubRate);
// The log format of a failed check, taking the CAN identifier (%x) and the name (%s).
const char* RateCheckFormat(ERateCheck eCheck);

// Milliseconds to nanoseconds: the float times 1,000,000 truncated toward zero,
// saturating at the 64-bit limits; 0 for NaN.
int64_t MillisecondsToNanoseconds(float fMilliseconds);
