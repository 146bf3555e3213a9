// Driver events (see driver_events.h).
#include "processing/driver_events.h"

#include "platform/clock.h"

namespace {

// The adapter time base of "now": PCAN time stamps run on the performance counter, Vector
// ones count from the port's clock reset, taken at the receive thread's start.
uint64_t AdapterTimeNow(const STSharedState_t& stState) {
    platform::Clock& clock = platform::clock();
    const uint64_t ullNow =
        CounterNanoseconds(clock.performanceCounter(), clock.performanceFrequency());
    if (stState.IsPcanFamily()) {
        return ullNow;
    }
    return ullNow - stState.ullCounterTimeBase.load(std::memory_order_relaxed);
}

}  // namespace

uint64_t CounterNanoseconds(int64_t llCounter, int64_t llFrequency) {
    if (llFrequency <= 0 || llCounter <= 0) {
        return 0;
    }
    // A double outside the 64-bit range would make the conversion undefined.
    const double dNs =
        static_cast<double>(llCounter) / static_cast<double>(llFrequency) * 1000.0 * 1000000.0;
    return dNs < 18446744073709551616.0 ? static_cast<uint64_t>(dNs) : 0;
}

void PostDriverEvent(STSharedState_t& stState, uint16_t wCode) {
    if (wCode < 32) {
        // Relaxed: the bit carries the whole message.
        stState.dwPostedDriverEvents.fetch_or(1u << wCode, std::memory_order_relaxed);
    }
}

void RaisePostedDriverEvents(STSharedState_t& stState, CTEventStats& events) {
    if (stState.dwPostedDriverEvents.load(std::memory_order_relaxed) == 0) {
        return;
    }
    const uint32_t dwCodes = stState.dwPostedDriverEvents.exchange(0, std::memory_order_relaxed);
    // Each event a nanosecond after the one before: one time stamp would suppress the rest.
    uint64_t ullTime = AdapterTimeNow(stState);
    for (uint16_t wCode = 0; wCode < 32; ++wCode) {
        if ((dwCodes & (1u << wCode)) != 0) {
            events.RaiseEvent(ullTime++, wCode);
        }
    }
}
