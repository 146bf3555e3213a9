// The shared parts of the two receive threads.
#include "adapters/receive_common.h"

#include "platform/clock.h"
#include "processing/driver_events.h"
#include "processing/no_data_rule.h"

// Whoever clears the run flag wakes the processing thread, which sleeps until told.
void STReceiverContext_t::AcknowledgeExit(const char* pszLine) const {
    pState->nRunFlag.store(0, std::memory_order_relaxed);
    pQueue->WakeConsumer();
    pLog->WriteLog(pszLine);
}

void STReceiverContext_t::StopForNoData() const {
    ::StopForNoData(*pState, *pLog);
    pQueue->WakeConsumer();
}

void STReceiverContext_t::PostDriverEvent(uint16_t wCode) const {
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

CTNoDataWatch::CTNoDataWatch(STSharedState_t& stState)
    : m_stState(stState), m_nTimeOutMs(stState.nTimeOutMs.load()) {
    NoteReceiveTurn(m_stState, platform::clock().tickCountMs());
}

void CTNoDataWatch::DataSeen() {
    m_bStarted = true;
    m_dwLastDataTick = platform::clock().tickCountMs();
    NoteReceiveTurn(m_stState, m_dwLastDataTick);
}

bool CTNoDataWatch::Expired() {
    const uint32_t dwNow = platform::clock().tickCountMs();
    NoteReceiveTurn(m_stState, dwNow);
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
    NoteReceiveTurn(m_stState, dwNow + dwWaitMs);
    return dwWaitMs;
}

void CTNoDataWatch::Resumed() {
    NoteReceiveTurn(m_stState, platform::clock().tickCountMs());
}
