// Flow control of a fast replay: at most `window` frames may be in flight between the
// library and whoever consumes them. The consumer acknowledges by trace offset ("every
// frame up to this offset has been consumed"), so it needs no frame count of its own:
// the reference host derives the offset from the time stamps of the samples it stores.
//
// A consumer that stops acknowledging while frames are in flight (frames that yield no
// samples, for example) would stall the replay for good; after a quiet spell the window
// therefore lets a small share of its oldest frames count as consumed and goes on.
#pragma once

#include <cstdint>
#include <deque>

#include "cansim/control.h"

namespace cansim {

class FlowWindow {
  public:
    // A quiet spell this long, with the window full, releases kStallShare of it.
    static constexpr uint64_t kStallNs = 100'000'000;
    static constexpr uint32_t kStallShare = 16;

    // 0 turns flow control off. Forgets what was in flight.
    void setWindow(uint32_t frames);
    // Acknowledgements only move forward. True when this one made room in a window that
    // had refused a frame: a reader that found nothing may read again.
    bool acknowledge(uint64_t offsetNs);
    // Starts over for a replay from the beginning; the window size stays.
    void restart();
    // Whether one more frame may go now (`nowNs` on the library clock).
    bool admits(uint64_t nowNs);
    // A frame went out; only a windowed (fast) replay keeps it in flight.
    void sent(uint64_t offsetNs, bool windowed);
    // The frame sent last never reaches the consumer (no channel takes it): it is not in
    // flight, since no acknowledgement would ever come for it.
    void passedOver();
    void snapshot(CansimFlow& out) const;
    uint64_t framesSent() const { return m_framesSent; }

  private:
    void pruneAcknowledged();

    uint32_t m_window = 0;
    bool m_acknowledged = false;
    uint64_t m_ackOffsetNs = 0;
    std::deque<uint64_t> m_inFlight;  // offsets of frames sent and not yet acknowledged
    uint64_t m_fullSinceNs = 0;       // 0: the window is not full
    bool m_refused = false;           // a frame was refused since the window last had room
    uint64_t m_framesSent = 0;
    uint64_t m_lastOffsetNs = 0;
    uint64_t m_stallReleases = 0;
};

}  // namespace cansim
