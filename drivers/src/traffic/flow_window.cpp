// Bounded frames in flight for fast replay.
#include "traffic/flow_window.h"

#include <algorithm>

namespace cansim {

void FlowWindow::setWindow(uint32_t frames) {
    m_window = frames;
    restart();
}

void FlowWindow::restart() {
    m_acknowledged = false;
    m_ackOffsetNs = 0;
    m_inFlight.clear();
    m_fullSinceNs = 0;
    m_refused = false;
    m_framesSent = 0;
    m_lastOffsetNs = 0;
    m_stallReleases = 0;
}

bool FlowWindow::acknowledge(uint64_t offsetNs) {
    if (!m_acknowledged || offsetNs > m_ackOffsetNs) {
        m_ackOffsetNs = offsetNs;
        m_acknowledged = true;
        m_fullSinceNs = 0;
    }
    if (!m_refused) {
        return false;
    }
    pruneAcknowledged();
    m_refused = m_inFlight.size() >= m_window;
    return !m_refused;
}

void FlowWindow::pruneAcknowledged() {
    while (m_acknowledged && !m_inFlight.empty() && m_inFlight.front() <= m_ackOffsetNs) {
        m_inFlight.pop_front();
    }
}

bool FlowWindow::admits(uint64_t nowNs) {
    if (m_window == 0) {
        return true;
    }
    pruneAcknowledged();
    if (m_inFlight.size() < m_window) {
        m_fullSinceNs = 0;
        return true;
    }
    if (m_fullSinceNs == 0) {
        m_fullSinceNs = std::max<uint64_t>(nowNs, 1);
        m_refused = true;
        return false;
    }
    if (nowNs - m_fullSinceNs < kStallNs) {
        m_refused = true;
        return false;
    }
    const std::size_t release = std::max<std::size_t>(m_window / kStallShare, 1);
    m_inFlight.erase(m_inFlight.begin(), m_inFlight.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                  release, m_inFlight.size())));
    ++m_stallReleases;
    m_fullSinceNs = 0;
    return true;
}

void FlowWindow::sent(uint64_t offsetNs, bool windowed) {
    ++m_framesSent;
    m_lastOffsetNs = offsetNs;
    if (windowed && m_window != 0) {
        m_inFlight.push_back(offsetNs);
    }
}

void FlowWindow::passedOver() {
    if (!m_inFlight.empty()) {
        m_inFlight.pop_back();
    }
}

void FlowWindow::snapshot(CansimFlow& out) const {
    out.window = m_window;
    out.inFlight = static_cast<uint32_t>(m_inFlight.size());
    out.framesSent = m_framesSent;
    out.lastOffsetNs = m_lastOffsetNs;
    out.acknowledgedNs = m_ackOffsetNs;
    out.stallReleases = m_stallReleases;
}

}  // namespace cansim
