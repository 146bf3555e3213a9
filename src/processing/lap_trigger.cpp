// Lap-trigger configuration and test (see lap_trigger.h).
#include "processing/lap_trigger.h"

#include <climits>
#include <cstdlib>

namespace {

bool IsHexPrefix(const std::string& strText) {
    return strText.size() >= 2 && strText[0] == '0' && (strText[1] == 'x' || strText[1] == 'X');
}

// Each digit counts its value times 16 to the power of its position from the right,
// modulo 2^32: the same as shifting in digits with 32-bit wrap-around.
uint32_t ParseHexDigits(const std::string& strDigits) {
    uint32_t dwValue = 0;
    for (const char ch : strDigits) {
        uint32_t dwDigit = 0;
        if (ch >= '0' && ch <= '9') {
            dwDigit = static_cast<uint32_t>(ch - '0');
        } else if (ch >= 'a' && ch <= 'f') {
            dwDigit = static_cast<uint32_t>(ch - 'a' + 10);
        } else if (ch >= 'A' && ch <= 'F') {
            dwDigit = static_cast<uint32_t>(ch - 'A' + 10);
        } else {
            return 0xFFFFFFFFu;
        }
        dwValue = (dwValue << 4) | dwDigit;
    }
    return dwValue;
}

// atoi without its undefined behaviour on overflow: out-of-range numbers saturate to the
// 32-bit range, as the Windows C library does.
int32_t AtoiSaturating(const std::string& strText) {
    const long lValue = std::strtol(strText.c_str(), nullptr, 10);
    if (lValue > INT32_MAX) {
        return INT32_MAX;
    }
    if (lValue < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(lValue);
}

}  // namespace

uint32_t ParseLapTriggerId(const std::string& strText, bool& bOnlyPrefix) {
    bOnlyPrefix = strText.size() == 2 && IsHexPrefix(strText);
    if (bOnlyPrefix) {
        return 0;
    }
    if (IsHexPrefix(strText)) {
        return ParseHexDigits(strText.substr(2));
    }
    // A negative number names the identifier with the same 32 bits.
    return static_cast<uint32_t>(AtoiSaturating(strText));
}

void CTLapTrigger::Configure(bool bEnabled, const std::string& strLapTriggerID,
                             CTDiagnosticLog& log) {
    m_bEnabled = bEnabled;
    m_dwLapTriggerID = 0;
    m_wLapCounter = 0;
    if (!bEnabled) {
        return;
    }
    bool bOnlyPrefix = false;
    const uint32_t dwId = ParseLapTriggerId(strLapTriggerID, bOnlyPrefix);
    if (bOnlyPrefix) {
        log.WriteLog("Warning: User has selected the lap trigger option but entered CAN ID as 0x");
        return;
    }
    m_dwLapTriggerID = dwId;
}

void CTLapTrigger::Test(const STCanMsg_t& stFrame, const STSharedState_t& stShared,
                        const STHostLink_t& stHostLink, CTDiagnosticLog& log) {
    if (!m_bEnabled || stFrame.id != m_dwLapTriggerID) {
        return;
    }
    const uint64_t ullHostTime = stShared.HostTime(stFrame.timeStamp);
    ++m_wLapCounter;  // 16-bit, wraps after 65535
    if (CTDataSourceHost* pHost = stHostLink.Host()) {
        pHost->AddLapTrigger(stHostLink.Session(), ullHostTime, m_wLapCounter, 2);
    }
    log.WriteLogF("Lap trigger %d occured", m_wLapCounter);
}
