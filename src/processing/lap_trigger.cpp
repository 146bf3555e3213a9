// Lap-trigger configuration and test (see lap_trigger.h).
#include "processing/lap_trigger.h"

#include "config/c_number.h"
#include "params/csv_notation.h"

namespace {

bool IsHexPrefix(const std::string& strText) {
    return strText.size() >= 2 && strText[0] == '0' && (strText[1] == 'x' || strText[1] == 'X');
}

}  // namespace

uint32_t ParseLapTriggerId(const std::string& strText, bool& bOnlyPrefix) {
    bOnlyPrefix = strText.size() == 2 && IsHexPrefix(strText);
    if (bOnlyPrefix) {
        return 0;
    }
    if (IsHexPrefix(strText)) {
        return ParseHexDigits(std::string_view(strText).substr(2));
    }
    // A negative number names the identifier with the same 32 bits.
    return static_cast<uint32_t>(AtoiC(strText));
}

void CTLapTrigger::Configure(bool bEnabled, const std::string& strLapTriggerID,
                             CTDiagnosticLog& log) {
    m_bEnabled = bEnabled;
    m_dwLapTriggerID = 0;
    m_dwLapCounter = 0;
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
    ++m_dwLapCounter;
    if (CTDataSourceHost* pHost = stHostLink.Host()) {
        pHost->AddLapTrigger(stHostLink.Session(), ullHostTime, m_dwLapCounter, 2);
    }
    log.WriteLogF("Lap trigger %u occured", m_dwLapCounter);
}
