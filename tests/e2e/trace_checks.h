// The check every recording of the example trace passes, whichever drivers delivered it.
#pragma once

#include <cstdint>

#include "e2e_rig.h"

namespace e2e {

// How exact the delivery's timing is.
struct TraceTiming {
    // The laps lie 1.8 s apart, within this.
    int64_t lapGapToleranceNs = 1'000'000;
    // A frame later than nine tenths of its parameter's interval misses its grid slot and
    // is dropped by the plug-in. Exact stamps never are; a real-time replay on a loaded
    // emulated machine is, now and then (measured: 7 to 10 % of a 10 ms signal's gaps
    // exceed 19 ms on 2 emulated processors with a host load of 14).
    bool lateFramesDropped = false;
};

// The session holds, for every example channel, the trace's values for one unbroken
// stretch that runs to the trace's end (the plug-in clears the adapter's queue and reads a
// frame or two while it starts, so a few of the first frames may be missing, but none
// after them; with `lateFramesDropped`, values in trace order, at least half of them, up to
// the last), both laps, and no sample without a value.
void expectWholeTrace(const Rig& rig, const TraceTiming& timing = {});

}  // namespace e2e
