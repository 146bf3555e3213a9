// Feeds a library with the frames of its configured source (trace replay or generator),
// starting when the library's port or channel goes on the bus.
//
// Realtime pacing: a feeder thread hands each frame to the sink when its offset from the
// start has passed on the library's clock, with that due time as its time stamp, so the
// gaps of the trace are kept. Fast pacing: no thread; the library pulls the next frame
// whenever a read finds its queue empty, and the frame is stamped start + offset, so
// time stamps still follow the trace while frames arrive as fast as they are read, or as
// fast as the consumer acknowledges them when a flow window is set.
//
// Locking: start/stop are serialised by their own mutex and never called with the
// library's lock held, because the feeder thread takes that lock inside the sink and
// stop joins the feeder. pull() is called with the library's lock held and only takes
// the short state lock, which the feeder never holds while calling the sink.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/sim_clock.h"
#include "traffic/flow_window.h"
#include "traffic/sim_config.h"
#include "traffic/source_frame.h"

namespace cansim {

class TrafficSource {
  public:
    using Sink = std::function<void(const SourceFrame& frame, uint64_t timeNs)>;
    // Called without any lock held when an acknowledgement reopens a fast replay's
    // window that had refused a read, so a library can wake a reader that sleeps.
    using Reopened = std::function<void()>;

    TrafficSource(const SimClock& clock, Sink sink, Reopened reopened = {});
    ~TrafficSource();
    TrafficSource(const TrafficSource&) = delete;
    TrafficSource& operator=(const TrafficSource&) = delete;

    // Stops any running source; the next start() uses `spec`.
    void configure(const SourceSpec& spec);
    // (Re)starts the configured source from its beginning, at `startNs` on the clock. A
    // trace that no longer opens is reported on stderr, prefixed by `who`.
    void start(uint64_t startNs, const std::string& who);
    void stop();

    // Fast pacing only: the next frame and its time stamp; false when none (realtime
    // pacing, not started, or the end of the source).
    bool pull(SourceFrame& frame, uint64_t& timeNs);
    // The frame pulled last feeds no channel of the library (FlowWindow::passedOver).
    void passedOver();

    // Flow control of fast pacing (FlowWindow); progress is kept for both pacings.
    void setFlowWindow(uint32_t frames);
    void acknowledge(uint64_t offsetNs);
    void flow(CansimFlow& out) const;

    bool fast() const;
    // SourceSpec::extendedReadOnly of the configured source.
    bool extendedReadOnly() const;
    uint32_t state() const;  // CANSIM_SOURCE_*
    uint64_t skippedLines() const;

  private:
    void feed();
    std::unique_ptr<FrameReader> openReader(std::string& error) const;

    const SimClock& m_clock;
    const Sink m_sink;
    const Reopened m_reopened;
    std::mutex m_control;  // serialises start/stop
    mutable std::mutex m_stateMutex;
    std::condition_variable m_wake;
    SourceSpec m_spec;
    std::unique_ptr<FrameReader> m_reader;
    std::thread m_feeder;
    uint64_t m_startNs = 0;
    bool m_stopRequested = false;
    uint32_t m_state = 0;
    uint64_t m_skippedBefore = 0;  // skipped lines of readers already closed
    FlowWindow m_flow;
};

}  // namespace cansim
