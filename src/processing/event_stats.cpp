// Events, the dropped-frames record and the once-per-second statistics (see event_stats.h).
#include "processing/event_stats.h"

namespace {

constexpr uint64_t kOneSecondNs = 1'000'000'000;
constexpr uint32_t kDroppedRecordSize = 24;
constexpr uint32_t kHostErrorTextSize = 256;

}  // namespace

void LogHostLastErrorText(CTDataSourceHost& host, uint32_t hSession, CTDiagnosticLog& log) {
    char szText[kHostErrorTextSize] = {};
    host.GetLastErrorText(hSession, szText, sizeof(szText));
    // The host promises a terminated text; it is terminated here whatever it wrote.
    szText[sizeof(szText) - 1] = '\0';
    if (szText[0] != '\0') {
        log.WriteLog(szText);
    }
}

CTEventStats::CTEventStats(SharedStatePtr pShared, HostLinkPtr pHostLink, DiagnosticLogPtr pLog)
    : m_pShared(std::move(pShared)), m_pHostLink(std::move(pHostLink)), m_pLog(std::move(pLog)) {}

void CTEventStats::RaiseEvent(uint64_t ullTime, uint16_t wCode) {
    if (ullTime == m_ullLastEventTime) {
        return;
    }
    m_ullLastEventTime = ullTime;
    CTDataSourceHost* pHost = m_pHostLink->Host();
    if (pHost == nullptr) {
        return;
    }
    const uint32_t hSession = m_pHostLink->Session();
    pHost->AddEvent(hSession, m_pShared->HostTime(ullTime), m_wEventParamIndex, wCode, 0, 0);
    LogHostLastErrorText(*pHost, hSession, *m_pLog);
}

void CTEventStats::OnQueueOverflow(uint64_t ullTimeStamp, uint32_t dwDiscarded) {
    m_ullLostToQueueBound += dwDiscarded;
    RaiseEvent(ullTimeStamp, EVENT_QUEUE_OVERFLOW);
}

void CTEventStats::LogFrameLosses() const {
    if (m_ullLostToQueueBound != 0 || m_ullLateFrames != 0) {
        m_pLog->WriteLogF("Frames lost to the queue bound: %llu, late on the grid: %llu",
                          static_cast<unsigned long long>(m_ullLostToQueueBound),
                          static_cast<unsigned long long>(m_ullLateFrames));
    }
}

void CTEventStats::StatisticsSlotStep(const STCanMsg_t& stFrame, uint32_t dwTick) {
    if (m_ullStatisticsTime == 0) {
        m_ullStatisticsTime = m_pShared->HostTime(stFrame.timeStamp);
        m_dwStatisticsTick = dwTick;
        return;
    }
    // Unsigned difference: correct across the tick count's wrap at 2^32 ms.
    const uint32_t dwElapsed = dwTick - m_dwStatisticsTick;
    if (dwElapsed >= 1000 && dwElapsed < 2000) {
        const uint64_t ullSampleTime = m_ullStatisticsTime + kOneSecondNs;
        if (CTDataSourceHost* pHost = m_pHostLink->Host()) {
            const uint32_t hSession = m_pHostLink->Session();
            pHost->AddSamples(hSession, ullSampleTime, 1, STAT_CHANNEL_PERFORMANCE,
                              &m_dwProcessedSamples, sizeof(m_dwProcessedSamples));
            pHost->AddSamples(hSession, ullSampleTime, 1, STAT_CHANNEL_PENDING, &stFrame.pending,
                              sizeof(stFrame.pending));
        }
        m_dwProcessedSamples = 0;
        m_ullStatisticsTime = ullSampleTime;
        m_dwStatisticsTick = dwTick;
    } else if (dwElapsed > 2000) {
        // A pause: the next frame opens a new slot; the count so far carries over.
        m_ullStatisticsTime = 0;
    }
}

void CTEventStats::CountLateFrame(int64_t llTime) {
    ++m_ullLateFrames;
    if (m_wDroppedFrames != UINT16_MAX) {
        ++m_wDroppedFrames;
    }
    if (llTime == m_llLastDroppedTime) {
        return;
    }
    ++m_byDroppedRecordSeq;
    SendDroppedRecord(static_cast<uint64_t>(llTime));
    m_llLastDroppedTime = llTime;
    if (!m_bDroppedEventSent) {
        m_bDroppedEventSent = true;
        RaiseEvent(static_cast<uint64_t>(llTime), EVENT_DROPPED_WRONG_TIME_STAMP);
    }
}

void CTEventStats::SendDroppedRecord(uint64_t ullTime) {
    CTDataSourceHost* pHost = m_pHostLink->Host();
    if (pHost == nullptr) {
        return;
    }
    // Little-endian u16 counter at offset 0, the rest zero.
    uint8_t byRecord[kDroppedRecordSize] = {};
    byRecord[0] = static_cast<uint8_t>(m_wDroppedFrames & 0xFF);
    byRecord[1] = static_cast<uint8_t>(m_wDroppedFrames >> 8);
    pHost->AddRecord(m_pHostLink->Session(), m_pShared->HostTime(ullTime), STAT_CHANNEL_DROPPED,
                     m_byDroppedRecordSeq, 0, byRecord, kDroppedRecordSize);
}
