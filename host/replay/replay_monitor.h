// The replay's own thread beside the record loop. It acknowledges decoded frames to the
// simulated drivers' flow window, and it ends the replay when the trace is over: every
// driver has read its last frame, their queues are empty, and the data source has made no
// data call for a short spell after its samples reached the trace's last decoded frames
// (so it has decoded what it was handed), or for a long spell when they never do (a last
// frame late on its grid yields no sample). A Ctrl-C ends it too.
//
// Acknowledgements follow the samples the host takes, not the ones it has written, so the
// window never waits for the writer's batch; they hold back only while the host's buffer
// holds more unwritten calls than kMaxUnwrittenCalls, which keeps a fast replay loss-free
// when the disk is slower than decoding.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <thread>

#include "plugin_host/host_object.h"
#include "replay/replay_rig.h"
#include "replay/replay_tap.h"

namespace host {

// The frames of a trace that yield samples, as trace offsets: the first one, which the first
// sample's host time stands for, and the offset the samples reach once the last ones are
// decoded.
struct DecodedSpan {
    uint64_t firstOffsetNs = 0;
    uint64_t endTargetNs = 0;
};

class ReplayMonitor {
  public:
    // A quarter of the host buffer's half: far from full, yet many writer batches.
    static constexpr uint64_t kMaxUnwrittenCalls = 262144;
    // No data call for this long after the drivers' last frame, with the samples at the
    // span's end: the data source is done.
    static constexpr std::chrono::milliseconds kQuiet{50};
    // The same short of the span's end: long enough for any pause of a loaded machine.
    static constexpr std::chrono::milliseconds kQuietShortOfEnd{1000};

    // `paced`: acknowledgements are needed.
    ReplayMonitor(const ReplayTap& tap, const HostObject& host, ReplayRig& rig,
                  const DecodedSpan& decoded, bool paced);
    ~ReplayMonitor();
    ReplayMonitor(const ReplayMonitor&) = delete;
    ReplayMonitor& operator=(const ReplayMonitor&) = delete;

    // Set when the replay should end: the trace is over, or Ctrl-C.
    const std::atomic<bool>& endFlag() const { return m_end; }
    bool traceOver() const { return m_traceOver.load(std::memory_order_acquire); }

  private:
    struct Taken {
        uint64_t time;
        uint64_t calls;
    };

    void run();
    void acknowledge();
    void watchForEnd(std::chrono::steady_clock::time_point now);
    bool samplesReachedEnd() const;

    const ReplayTap& m_tap;
    const HostObject& m_host;
    ReplayRig& m_rig;
    const DecodedSpan m_decoded;
    const bool m_paced;
    std::deque<Taken> m_taken;  // sample times taken and the data calls up to them
    uint64_t m_writtenCalls = 0;
    uint64_t m_quietCalls = UINT64_MAX;
    std::chrono::steady_clock::time_point m_quietSince;
    std::atomic<bool> m_end{false};
    std::atomic<bool> m_traceOver{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace host
