// The no-data rule (see no_data_rule.h).
#include "processing/no_data_rule.h"

void StopForNoData(STSharedState_t& stState, CTDiagnosticLog& log) {
    stState.nRunFlag.store(0, std::memory_order_relaxed);
    log.WriteLogF("WARNING: No data received since %d seconds, Stop recording",
                  stState.nTimeOutMs.load(std::memory_order_relaxed) / 1000);
    stState.nAcqState.store(ACQ_STOP_DUE);
}

bool ReceiveThreadStalled(const STSharedState_t& stState, uint32_t dwNowMs) {
    // Acquire pairs with the release in NoteReceiveTurn: a seen flag comes with its tick.
    if (stState.bReceiveTurnSeen.load(std::memory_order_acquire) == 0) {
        return false;
    }
    const int32_t nTimeOutMs = stState.nTimeOutMs.load(std::memory_order_relaxed);
    // Unsigned difference: the 49.7-day wrap of the tick count is harmless. The receive
    // thread may store a tick newer than dwNowMs; that reads as a huge age, so such a
    // difference (above half the range) counts as no age at all.
    const uint32_t dwAge = dwNowMs - stState.dwReceiveTurnTick.load(std::memory_order_relaxed);
    return nTimeOutMs > 0 && dwAge < 0x80000000u && dwAge >= static_cast<uint32_t>(nTimeOutMs);
}
