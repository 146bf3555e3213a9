// The shared parts of the two receive threads.
#include "adapters/receive_common.h"

#include "platform/clock.h"
#include "processing/driver_events.h"
#include "processing/no_data_rule.h"

// Whoever clears the run flag wakes the processing thread, which sleeps until told.
void STReceiverContext_t::AcknowledgeExit(const char* pszLine) const {
    pState->EndRun(nRun);
    pQueue->WakeConsumer();
    pLog->WriteLog(pszLine);
}

void STReceiverContext_t::EndForFailure() const {
    if (pState->EndRun(nRun)) {
        pState->nAcqState.store(ACQ_STOP_DUE);
    }
}

void STReceiverContext_t::FlushUnlessLaterRun(CTFrameBatch& batch) const {
    const int32_t nCurrentRun = pState->nRunFlag.load(std::memory_order_relaxed);
    if (nCurrentRun == 0 || nCurrentRun == nRun) {
        batch.Flush();
    }
}

void STReceiverContext_t::StopForNoData() const {
    ::StopForNoData(*pState, nRun, *pLog);
    pQueue->WakeConsumer();
}

void STReceiverContext_t::PostDriverEvent(uint16_t wCode) const {
    if (!IsRunning()) {
        return;
    }
    ::PostDriverEvent(*pState, wCode);
    pQueue->WakeConsumer();
}

void STReceiverContext_t::SetTimeBases() const {
    platform::Clock& clock = platform::clock();
    const uint64_t ullCounterNs =
        CounterNanoseconds(clock.performanceCounter(), clock.performanceFrequency());
    const platform::UtcTimeOfDay stUtc = clock.utcTimeOfDay();
    const uint64_t ullSecondsOfDay = static_cast<uint64_t>(stUtc.hour) * 3600u +
                                     static_cast<uint64_t>(stUtc.minute) * 60u +
                                     static_cast<uint64_t>(stUtc.second);
    // Release pairs with decoding's reads: the queue lock orders this thread's first
    // frame after these stores, and decoding reads the bases only for taken frames.
    pState->ullCounterTimeBase.store(ullCounterNs, std::memory_order_release);
    pState->ullClockTimeBase.store(ullSecondsOfDay * 1000u * 1000000u, std::memory_order_release);
}

CTNoDataWatch::CTNoDataWatch(const STReceiverContext_t& stContext)
    : m_stState(*stContext.pState),
      m_nRun(stContext.nRun),
      m_nTimeOutMs(m_stState.nTimeOutMs.load()) {
    NoteTurn(platform::clock().tickCountMs());
}

void CTNoDataWatch::NoteTurn(uint32_t dwTickMs) {
    if (m_stState.IsRunning(m_nRun)) {
        NoteReceiveTurn(m_stState, dwTickMs);
    }
}

void CTNoDataWatch::DataSeen() {
    m_bStarted = true;
    m_dwLastDataTick = platform::clock().tickCountMs();
    NoteTurn(m_dwLastDataTick);
}

bool CTNoDataWatch::Expired() {
    const uint32_t dwNow = platform::clock().tickCountMs();
    NoteTurn(dwNow);
    if (!m_bStarted) {
        m_bStarted = true;
        m_dwLastDataTick = dwNow;
    }
    return dwNow - m_dwLastDataTick >= static_cast<uint32_t>(m_nTimeOutMs);
}

uint32_t CTNoDataWatch::QuietWaitMs() {
    platform::Clock& clock = platform::clock();
    const uint32_t dwNow = clock.tickCountMs();
    const uint32_t dwElapsed = dwNow - m_dwLastDataTick;
    const auto dwTimeOutMs = static_cast<uint32_t>(m_nTimeOutMs);
    const uint32_t dwWaitMs =
        clock.realWaitMs(dwElapsed < dwTimeOutMs ? dwTimeOutMs - dwElapsed : 0);
    NoteTurn(dwNow + dwWaitMs);
    return dwWaitMs;
}

void CTNoDataWatch::Resumed() {
    NoteTurn(platform::clock().tickCountMs());
}
