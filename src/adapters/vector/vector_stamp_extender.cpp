// The Vector event stamps extended to 64 bits (see vector_stamp_extender.h).
#include "adapters/vector/vector_stamp_extender.h"

uint64_t CTVectorStampExtender::Extend(uint32_t dwStamp) {
    // An older event cannot lie before the clock reset, where the count began.
    const uint32_t dwBehind = m_dwLatest - dwStamp;  // modulo 2^32
    const uint64_t ullLatest = m_ullWraps + m_dwLatest;
    if (m_bStarted && dwBehind != 0 && dwBehind <= kOlderEventCounts && dwBehind <= ullLatest) {
        return ullLatest - dwBehind;
    }
    if (m_bStarted && dwStamp < m_dwLatest) {
        m_ullWraps += kWrapCounts;
        m_bWrapAwaitingOverflowEvent = true;
    }
    if (dwStamp >= kHalfWrapCounts) {
        m_bWrapAwaitingOverflowEvent = false;
    }
    m_bStarted = true;
    m_dwLatest = dwStamp;
    return m_ullWraps + dwStamp;
}

void CTVectorStampExtender::ClockOverflow() {
    if (m_bWrapAwaitingOverflowEvent) {
        m_bWrapAwaitingOverflowEvent = false;
        return;
    }
    m_ullWraps += kWrapCounts;
    m_dwLatest = 0;
    m_bStarted = true;
}
