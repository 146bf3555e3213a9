// The no-data rule seen from both sides: the receive thread ends an acquisition that
// receives nothing for the time-out, and the processing thread ends one whose receive
// thread has stopped turning (blocked inside a driver call), which the receive thread
// itself can never notice.
#pragma once

#include <cstdint>

#include "log/diagnostic_log.h"
#include "plugin/shared_state.h"

// Run flag 0, the no-data line, stop due; nothing once acquisition `nRun` has ended.
void StopForNoData(STSharedState_t& stState, int32_t nRun, CTDiagnosticLog& log);

// Called by the receive thread on every turn with the tick it read anyway.
inline void NoteReceiveTurn(STSharedState_t& stState, uint32_t dwNowMs) {
    // Relaxed: the tick stands alone; the flag only says a tick was ever written.
    stState.dwReceiveTurnTick.store(dwNowMs, std::memory_order_relaxed);
    stState.bReceiveTurnSeen.store(1, std::memory_order_release);
}

// True when the receive thread has turned at least once and its last turn is a whole
// time-out old. A thread that reads and finds nothing still turns, so this only catches
// one that is stuck.
bool ReceiveThreadStalled(const STSharedState_t& stState, uint32_t dwNowMs);
// Milliseconds from `dwNowMs` until ReceiveThreadStalled could first turn true, so the
// processing thread can sleep until then; platform::kInfinite without a time-out. Before
// the first turn, a whole time-out: the receive thread turns once as it starts.
uint32_t MsUntilStallCheck(const STSharedState_t& stState, uint32_t dwNowMs);
