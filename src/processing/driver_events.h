// Driver trouble that a receive thread meets (a read that keeps failing, a bus that went
// off) becomes an event in the session. Only the processing thread calls the host, so a
// receive thread posts the event code and the processing thread raises it on its next
// turn, stamped with the moment it does so.
#pragma once

#include <cstdint>

#include "plugin/shared_state.h"
#include "processing/event_stats.h"

// Receive threads. Codes above 31 are ignored.
void PostDriverEvent(STSharedState_t& stState, uint16_t wCode);

// Processing thread: raises every posted code, lowest first, at the adapter time of now.
void RaisePostedDriverEvents(STSharedState_t& stState, CTEventStats& events);

// Nanoseconds of a performance-counter reading; 0 for a counter the system got wrong.
uint64_t CounterNanoseconds(int64_t llCounter, int64_t llFrequency);
