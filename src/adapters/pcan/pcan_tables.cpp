// The PCAN bit-timing and status tables.
#include "adapters/pcan/pcan_tables.h"

namespace {

struct STBitTimingRow_t {
    int32_t nLowestRate;  // the row applies from this rate up to the row above it
    uint16_t wCode;
};

// Highest rates first; a rate of 5000 or less (negative included) falls through to 0x7F7F.
constexpr STBitTimingRow_t kBitTimingRows[] = {
    {500001, 0x0014}, {250001, 0x001C}, {125001, 0x011C}, {100001, 0x031C},
    {50001, 0x432F},  {20001, 0x472F},  {10001, 0x532F},  {5001, 0x672F},
};
constexpr uint16_t kSlowestBitTiming = 0x7F7F;
constexpr int32_t kHighestBitRate = 1000000;

struct STStatusRow_t {
    pcanabi::Status dwStatus;
    const char* pszLine;
};

constexpr STStatusRow_t kStatusRows[] = {
    {pcanabi::kXmtFull, "ERROR: PCAN status, ERR_XMTFULL"},
    {pcanabi::kOverrun, "ERROR: PCAN status, ERR_OVERRUN"},
    {pcanabi::kBusLight, "ERROR: PCAN status, ERR_BUSLIGHT"},
    {pcanabi::kBusHeavy, "ERROR: PCAN status, ERR_BUSHEAVY"},
    {pcanabi::kBusOff, "ERROR: PCAN status, ERR_BUSOFF"},
    {pcanabi::kAnyBusErr, "ERROR: PCAN status, ERR_ANYBUSERR"},
    {pcanabi::kQRcvEmpty, "ERROR: PCAN status, ERR_QRCVEMPTY"},
    {pcanabi::kQOverrun, "ERROR: PCAN status, ERR_QOVERRUN"},
    {pcanabi::kQXmtFull, "ERROR: PCAN status, ERR_QXMTFULL"},
    {pcanabi::kRegTest, "ERROR: PCAN status, ERR_REGTEST"},
    {pcanabi::kNoVxd, "ERROR: PCAN status, ERR_NOVXD"},
    {pcanabi::kIllHw, "ERROR: PCAN status, ERR_ILLHW"},
    {pcanabi::kIllHandle, "ERROR: PCAN status, ERRMASK_ILLHANDLE"},
    {pcanabi::kResource, "ERROR: PCAN status, ERR_RESOURCE"},
    {pcanabi::kParmTyp, "ERROR: PCAN status, ERR_PARMTYP"},
    {pcanabi::kParmVal, "ERROR: PCAN status, ERR_PARMVAL"},
};

}  // namespace

uint16_t PcanBitTiming(int32_t nBitRate, uint16_t wPrevious) {
    if (nBitRate > kHighestBitRate) {
        return wPrevious;
    }
    for (const STBitTimingRow_t& stRow : kBitTimingRows) {
        if (nBitRate >= stRow.nLowestRate) {
            return stRow.wCode;
        }
    }
    return kSlowestBitTiming;
}

const char* PcanStatusText(pcanabi::Status dwStatus) {
    for (const STStatusRow_t& stRow : kStatusRows) {
        if (stRow.dwStatus == dwStatus) {
            return stRow.pszLine;
        }
    }
    return "ERROR: Unknown PCAN status";
}
