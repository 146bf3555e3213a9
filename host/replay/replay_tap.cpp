// Forwarding every host call, noting the data calls.
#include "replay/replay_tap.h"

namespace host {

int32_t ReplayTap::BeginSession(uint32_t hSession) {
    return m_host.BeginSession(hSession);
}

int32_t ReplayTap::EndDefinitions(uint32_t hSession) {
    return m_host.EndDefinitions(hSession);
}

int32_t ReplayTap::DefineParameter(uint32_t hSession, const char* pszIdentifier,
                                   const char* pszConversion, const char* pszName,
                                   const char* pszDescription, uint32_t dwDataType, double dMin,
                                   double dMax, uint32_t dwValueMask, uint32_t dwReserved,
                                   const char* pszFormat, double dWarnMin, double dWarnMax,
                                   uint32_t nGroupCount, const char* const* ppszGroups,
                                   const char* pszIdentifierAgain) {
    return m_host.DefineParameter(hSession, pszIdentifier, pszConversion, pszName, pszDescription,
                                  dwDataType, dMin, dMax, dwValueMask, dwReserved, pszFormat,
                                  dWarnMin, dWarnMax, nGroupCount, ppszGroups, pszIdentifierAgain);
}

int32_t ReplayTap::DefineConversion(uint32_t hSession, const char* pszName, const char* pszUnits,
                                    const char* pszFormat, double c0, double c1, double c2,
                                    double c3, double c4, double c5) {
    return m_host.DefineConversion(hSession, pszName, pszUnits, pszFormat, c0, c1, c2, c3, c4, c5);
}

int32_t ReplayTap::DefineTextConversion(uint32_t hSession, const char* pszName,
                                        const char* pszUnits, const char* pszFormat,
                                        uint32_t nCount, const double* pdValues,
                                        const char* const* ppszTexts, const char* pszDefault) {
    return m_host.DefineTextConversion(hSession, pszName, pszUnits, pszFormat, nCount, pdValues,
                                       ppszTexts, pszDefault);
}

int32_t ReplayTap::DefineGroup(uint32_t hSession, const char* pszName, const char* pszDescription,
                               uint32_t nSubGroups, const char* const* ppszSubGroups) {
    return m_host.DefineGroup(hSession, pszName, pszDescription, nSubGroups, ppszSubGroups);
}

int32_t ReplayTap::GetLastErrorText(uint32_t hSession, char* pszText, uint32_t nSize) {
    return m_host.GetLastErrorText(hSession, pszText, nSize);
}

int32_t ReplayTap::DefineEventParameter(uint32_t hSession, uint32_t nEventIndex,
                                        const char* pszName, uint32_t nOne, const char* pszText1,
                                        const char* pszText2, const char* pszText3) {
    return m_host.DefineEventParameter(hSession, nEventIndex, pszName, nOne, pszText1, pszText2,
                                       pszText3);
}

int32_t ReplayTap::AddEvent(uint32_t hSession, uint64_t ullTime, uint32_t nEventIndex,
                            uint32_t nCode, uint32_t nZero1, uint32_t nZero2) {
    noteCall();
    return m_host.AddEvent(hSession, ullTime, nEventIndex, nCode, nZero1, nZero2);
}

int32_t ReplayTap::DeclareParameterList(uint32_t hSession, uint32_t nCount,
                                        const STChannelInfo_t* pChannels) {
    return m_host.DeclareParameterList(hSession, nCount, pChannels);
}

int32_t ReplayTap::AddSamples(uint32_t hSession, uint64_t ullTime, uint32_t nCount,
                              uint32_t dwChannelId, const void* pData, uint32_t nSize) {
    noteCall();
    const int32_t result = m_host.AddSamples(hSession, ullTime, nCount, dwChannelId, pData, nSize);
    if (result != 0 && dwChannelId < HostObject::kFirstStatisticsChannel) {
        if (m_firstSample.load(std::memory_order_relaxed) == 0) {
            m_firstSample.store(ullTime, std::memory_order_relaxed);
        }
        if (ullTime > m_latestSample.load(std::memory_order_relaxed)) {
            m_latestSample.store(ullTime, std::memory_order_relaxed);
        }
    }
    return result;
}

int32_t ReplayTap::AddRecord(uint32_t hSession, uint64_t ullTime, uint32_t dwIdentifier,
                             uint32_t dwSequence, uint32_t dwZero, const void* pData,
                             uint32_t nSize) {
    noteCall();
    return m_host.AddRecord(hSession, ullTime, dwIdentifier, dwSequence, dwZero, pData, nSize);
}

int32_t ReplayTap::SetSessionDetails(uint32_t hSession, uint32_t nCount, const int32_t* pCodes,
                                     const char* const* ppszKeys, const char* const* ppszLabels) {
    return m_host.SetSessionDetails(hSession, nCount, pCodes, ppszKeys, ppszLabels);
}

int32_t ReplayTap::AddLapTrigger(uint32_t hSession, uint64_t ullTime, uint32_t nLap,
                                 uint32_t nKind) {
    noteCall();
    return m_host.AddLapTrigger(hSession, ullTime, nLap, nKind);
}

int32_t ReplayTap::EndSession(uint32_t hSession) {
    return m_host.EndSession(hSession);
}

}  // namespace host
