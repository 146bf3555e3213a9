// Flow acknowledgements and the end of a replay.
#include "replay/replay_monitor.h"

#include "plugin_host/interrupt.h"

namespace host {

ReplayMonitor::ReplayMonitor(const ReplayTap& tap, const HostObject& host, ReplayRig& rig,
                             const DecodedSpan& decoded, bool paced)
    : m_tap(tap), m_host(host), m_rig(rig), m_decoded(decoded), m_paced(paced), m_thread([this] {
          run();
      }) {}

ReplayMonitor::~ReplayMonitor() {
    m_stop.store(true, std::memory_order_relaxed);
    m_thread.join();
}

void ReplayMonitor::run() {
    while (!m_stop.load(std::memory_order_relaxed)) {
        if (m_paced) {
            acknowledge();
        }
        watchForEnd(std::chrono::steady_clock::now());
        if (interruptFlag().load(std::memory_order_relaxed)) {
            m_end.store(true, std::memory_order_release);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The host time of a sample minus the first sample's is the trace offset reached past the
// first decoded frame; samples are taken only after their frame was consumed.
void ReplayMonitor::acknowledge() {
    const uint64_t first = m_tap.firstSampleTime();
    const uint64_t taken = m_tap.latestSampleTime();
    if (first == 0 || taken < first) {
        return;
    }
    if (m_taken.empty() || m_taken.back().time != taken) {
        m_taken.push_back({taken, m_tap.dataCalls()});
    }
    const uint64_t written = m_host.latestDataTime();
    while (!m_taken.empty() && m_taken.front().time <= written) {
        m_writtenCalls = m_taken.front().calls;
        m_taken.pop_front();
    }
    const bool backlog = m_tap.dataCalls() - m_writtenCalls > kMaxUnwrittenCalls;
    const uint64_t reached = backlog ? std::max(written, first) : taken;
    m_rig.acknowledge(reached - first + m_decoded.firstOffsetNs);
}

void ReplayMonitor::watchForEnd(std::chrono::steady_clock::time_point now) {
    if (m_traceOver.load(std::memory_order_relaxed)) {
        return;
    }
    if (!m_rig.sourcesFinished()) {
        m_quietCalls = UINT64_MAX;
        return;
    }
    const uint64_t calls = m_tap.dataCalls();
    if (calls != m_quietCalls) {
        m_quietCalls = calls;
        m_quietSince = now;
    } else if (now - m_quietSince >= (samplesReachedEnd() ? kQuiet : kQuietShortOfEnd)) {
        m_traceOver.store(true, std::memory_order_release);
        m_end.store(true, std::memory_order_release);
    }
}

bool ReplayMonitor::samplesReachedEnd() const {
    const uint64_t first = m_tap.firstSampleTime();
    const uint64_t latest = m_tap.latestSampleTime();
    return first != 0 && latest >= first &&
           latest - first + m_decoded.firstOffsetNs >= m_decoded.endTargetNs;
}

}  // namespace host
