// The fixed tables of the adapters: PCAN bit timing, PCAN status lines and the stored form
// of start-up message fields.
#include <gtest/gtest.h>

#include "adapters/pcan/pcan_tables.h"
#include "adapters/startup/startup_message_table.h"

namespace {

TEST(PcanBitTiming, CodeForEachRateBand) {
    const struct {
        int32_t bitRate;
        uint16_t code;
    } cases[] = {
        {1000000, 0x0014},   {500001, 0x0014}, {500000, 0x001C}, {250001, 0x001C},
        {250000, 0x011C},    {125000, 0x031C}, {100000, 0x432F}, {83333, 0x432F},
        {50000, 0x472F},     {33333, 0x472F},  {20000, 0x532F},  {10000, 0x672F},
        {5001, 0x672F},      {5000, 0x7F7F},   {0, 0x7F7F},      {-1, 0x7F7F},
        {INT32_MIN, 0x7F7F},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PcanBitTiming(c.bitRate, 0xABCD), c.code) << c.bitRate;
    }
}

TEST(PcanBitTiming, RateAboveOneMegabitKeepsThePreviousCode) {
    EXPECT_EQ(PcanBitTiming(1000001, kPcanDefaultBitTiming), 0x0014);
    EXPECT_EQ(PcanBitTiming(2000000, 0x001C), 0x001C);
    EXPECT_EQ(PcanBitTiming(INT32_MAX, 0x7F7F), 0x7F7F);
}

TEST(PcanStatusText, MatchesTheWholeValue) {
    const struct {
        pcanabi::Status status;
        const char* line;
    } cases[] = {
        {0x0001, "ERROR: PCAN status, ERR_XMTFULL"},
        {0x0002, "ERROR: PCAN status, ERR_OVERRUN"},
        {0x0004, "ERROR: PCAN status, ERR_BUSLIGHT"},
        {0x0008, "ERROR: PCAN status, ERR_BUSHEAVY"},
        {0x0010, "ERROR: PCAN status, ERR_BUSOFF"},
        {0x001C, "ERROR: PCAN status, ERR_ANYBUSERR"},
        {0x0020, "ERROR: PCAN status, ERR_QRCVEMPTY"},
        {0x0040, "ERROR: PCAN status, ERR_QOVERRUN"},
        {0x0080, "ERROR: PCAN status, ERR_QXMTFULL"},
        {0x0100, "ERROR: PCAN status, ERR_REGTEST"},
        {0x0200, "ERROR: PCAN status, ERR_NOVXD"},
        {0x1400, "ERROR: PCAN status, ERR_ILLHW"},
        {0x1C00, "ERROR: PCAN status, ERRMASK_ILLHANDLE"},
        {0x2000, "ERROR: PCAN status, ERR_RESOURCE"},
        {0x4000, "ERROR: PCAN status, ERR_PARMTYP"},
        {0x8000, "ERROR: PCAN status, ERR_PARMVAL"},
        // Combinations and other values are not taken apart into bits.
        {0x0012, "ERROR: Unknown PCAN status"},
        {0x0000, "ERROR: Unknown PCAN status"},
        {0x0030, "ERROR: Unknown PCAN status"},
        {0xFFFFFFFF, "ERROR: Unknown PCAN status"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(PcanStatusText(c.status), c.line) << std::hex << c.status;
    }
}

TEST(StartupMessageField, StoredText) {
    const struct {
        const char* field;
        const char* stored;
    } cases[] = {
        {"", ""},
        {"256", "256"},
        {" 12", " 12"},
        {"0x100", "256"},
        {"0xff", "255"},
        {"0xFF", "255"},
        {"0x", "0"},
        {"0x80000000", "-2147483648"},  // "%d" of the 32-bit value; atoi reads it back
        {"0x1G", ""},                   // not a hexadecimal digit: not given
        {"0x1 ", ""},
        {"0xFFFFFFFF", ""},  // the hexadecimal reader's failure value
        {"0X10", "0X10"},    // upper-case X is no hexadecimal prefix; atoi reads 0
        {" 0x10", " 0x10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CTStartupMessageTable::StoredText(c.field), c.stored) << c.field;
    }
}

}  // namespace
