// The data source's view of the host during a replay: every call goes on to the host
// object unchanged, and the data calls are noted on the way (the latest sample time taken,
// and how many data calls came), so the replay can acknowledge frames as soon as they are
// decoded and can tell when the data source has gone quiet after the trace's last frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin_host/host_object.h"

namespace host {

class ReplayTap final : public CTDataSourceHost {
  public:
    explicit ReplayTap(HostObject& host) : m_host(host) {}

    // Host times of the first and latest data sample the host took (statistics channels
    // aside); 0 before any.
    uint64_t firstSampleTime() const { return m_firstSample.load(std::memory_order_relaxed); }
    uint64_t latestSampleTime() const { return m_latestSample.load(std::memory_order_relaxed); }
    // Data calls the host took (samples, events, records, laps).
    uint64_t dataCalls() const { return m_dataCalls.load(std::memory_order_relaxed); }

    int32_t BeginSession(uint32_t hSession) override;
    int32_t EndDefinitions(uint32_t hSession) override;
    int32_t DefineParameter(uint32_t hSession, const char* pszIdentifier, const char* pszConversion,
                            const char* pszName, const char* pszDescription, uint32_t dwDataType,
                            double dMin, double dMax, uint32_t dwValueMask, uint32_t dwReserved,
                            const char* pszFormat, double dWarnMin, double dWarnMax,
                            uint32_t nGroupCount, const char* const* ppszGroups,
                            const char* pszIdentifierAgain) override;
    int32_t DefineConversion(uint32_t hSession, const char* pszName, const char* pszUnits,
                             const char* pszFormat, double c0, double c1, double c2, double c3,
                             double c4, double c5) override;
    int32_t DefineTextConversion(uint32_t hSession, const char* pszName, const char* pszUnits,
                                 const char* pszFormat, uint32_t nCount, const double* pdValues,
                                 const char* const* ppszTexts, const char* pszDefault) override;
    int32_t DefineGroup(uint32_t hSession, const char* pszName, const char* pszDescription,
                        uint32_t nSubGroups, const char* const* ppszSubGroups) override;
    int32_t GetLastErrorText(uint32_t hSession, char* pszText, uint32_t nSize) override;
    int32_t DefineEventParameter(uint32_t hSession, uint32_t nEventIndex, const char* pszName,
                                 uint32_t nOne, const char* pszText1, const char* pszText2,
                                 const char* pszText3) override;
    int32_t AddEvent(uint32_t hSession, uint64_t ullTime, uint32_t nEventIndex, uint32_t nCode,
                     uint32_t nZero1, uint32_t nZero2) override;
    int32_t DeclareParameterList(uint32_t hSession, uint32_t nCount,
                                 const STChannelInfo_t* pChannels) override;
    int32_t AddSamples(uint32_t hSession, uint64_t ullTime, uint32_t nCount, uint32_t dwChannelId,
                       const void* pData, uint32_t nSize) override;
    int32_t AddRecord(uint32_t hSession, uint64_t ullTime, uint32_t dwIdentifier,
                      uint32_t dwSequence, uint32_t dwZero, const void* pData,
                      uint32_t nSize) override;
    int32_t SetSessionDetails(uint32_t hSession, uint32_t nCount, const int32_t* pCodes,
                              const char* const* ppszKeys, const char* const* ppszLabels) override;
    int32_t AddLapTrigger(uint32_t hSession, uint64_t ullTime, uint32_t nLap,
                          uint32_t nKind) override;
    int32_t EndSession(uint32_t hSession) override;

  private:
    // Data calls come from the data source's one processing thread, so a plain load and
    // store keeps each value; atomics only let the replay's own thread read them.
    void noteCall() {
        m_dataCalls.store(m_dataCalls.load(std::memory_order_relaxed) + 1,
                          std::memory_order_relaxed);
    }

    HostObject& m_host;
    std::atomic<uint64_t> m_firstSample{0};
    std::atomic<uint64_t> m_latestSample{0};
    std::atomic<uint64_t> m_dataCalls{0};
};

}  // namespace host
