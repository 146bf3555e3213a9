// The no-data rule (see no_data_rule.h).
#include "processing/no_data_rule.h"

#include <algorithm>

#include "platform/wait.h"

void StopForNoData(STSharedState_t& stState, int32_t nRun, CTDiagnosticLog& log) {
    if (!stState.EndRun(nRun)) {
        return;
    }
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

uint32_t MsUntilStallCheck(const STSharedState_t& stState, uint32_t dwNowMs) {
    const int32_t nTimeOutMs = stState.nTimeOutMs.load(std::memory_order_relaxed);
    if (nTimeOutMs <= 0) {
        return platform::kInfinite;
    }
    const auto dwTimeOutMs = static_cast<uint32_t>(nTimeOutMs);
    if (stState.bReceiveTurnSeen.load(std::memory_order_acquire) == 0) {
        return dwTimeOutMs;
    }
    const uint32_t dwAge = dwNowMs - stState.dwReceiveTurnTick.load(std::memory_order_relaxed);
    // A turn noted ahead of now (a receive thread about to wait until then) counts from
    // that moment.
    const uint64_t ullDue = dwAge < 0x80000000u ? (dwAge < dwTimeOutMs ? dwTimeOutMs - dwAge : 0)
                                                : uint64_t{dwTimeOutMs} + (0u - dwAge);
    return static_cast<uint32_t>(std::min<uint64_t>(ullDue, platform::kInfinite - 1));
}
