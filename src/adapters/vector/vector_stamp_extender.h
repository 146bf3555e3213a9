// The Vector driver stamps each event with a 32-bit count of 10 us since the port's clock
// reset, which wraps after 2^32 counts (about 11.9 hours). The receive thread extends the
// stamps to 64 bits here, so that time goes on across the wrap instead of jumping back.
#pragma once

#include <cstdint>

class CTVectorStampExtender {
  public:
    // Stamps a little below the latest one (by at most this many counts, about 168 s, and
    // not before the clock reset) are events a little older than it; any other stamp lies
    // ahead of it, across a wrap when it is lower.
    static constexpr uint32_t kOlderEventCounts = 1u << 24;

    // The 64-bit count of an event's stamp. The first stamp counts as it is.
    uint64_t Extend(uint32_t dwStamp);
    // The driver's clock-overflow event: the count wrapped since the latest stamp. A wrap
    // that a falling stamp has shown already is not counted again.
    void ClockOverflow();

  private:
    static constexpr uint64_t kWrapCounts = 1ull << 32;
    static constexpr uint32_t kHalfWrapCounts = 1u << 31;

    // The latest stamp, extended: m_ullWraps whole wraps (a multiple of 2^32) plus the
    // stamp itself.
    uint64_t m_ullWraps = 0;
    uint32_t m_dwLatest = 0;
    bool m_bStarted = false;
    // A falling stamp counted a wrap, and the clock-overflow event the driver may send for
    // it has not come. Given up half a wrap later: an overflow event then is a new wrap.
    bool m_bWrapAwaitingOverflowEvent = false;
};
