// Pacing of the configured traffic source: a feeder thread for realtime replay, pulls
// for fast replay.
#include "traffic/traffic_source.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <system_error>

#include "cansim/control.h"
#include "common/os_services.h"
#include "traffic/generator.h"
#include "traffic/trace_reader.h"

namespace cansim {
namespace {

uint64_t dueTime(uint64_t startNs, uint64_t offsetNs) {
    return offsetNs > std::numeric_limits<uint64_t>::max() - startNs
               ? std::numeric_limits<uint64_t>::max()
               : startNs + offsetNs;
}

}  // namespace

TrafficSource::TrafficSource(const SimClock& clock, Sink sink, Reopened reopened)
    : m_clock(clock), m_sink(std::move(sink)), m_reopened(std::move(reopened)) {}

TrafficSource::~TrafficSource() {
    stop();
}

void TrafficSource::configure(const SourceSpec& spec) {
    stop();
    std::lock_guard control(m_control);
    std::lock_guard lock(m_stateMutex);
    m_spec = spec;
    m_state = spec.kind == SourceKind::kNone ? CANSIM_SOURCE_NONE : CANSIM_SOURCE_WAITING;
}

std::unique_ptr<FrameReader> TrafficSource::openReader(std::string& error) const {
    if (m_spec.kind == SourceKind::kGenerator) {
        return std::make_unique<Generator>(m_spec.generator);
    }
    return TraceReader::open(m_spec.tracePath, error);
}

void TrafficSource::start(uint64_t startNs, const std::string& who) {
    stop();
    std::lock_guard control(m_control);
    std::unique_lock lock(m_stateMutex);
    if (m_spec.kind == SourceKind::kNone) {
        return;
    }
    std::string error;
    m_reader = openReader(error);
    if (!m_reader) {
        m_state = CANSIM_SOURCE_FINISHED;
        std::fprintf(stderr, "cansim: %s: %s\n", who.c_str(), error.c_str());
        return;
    }
    m_startNs = startNs;
    m_stopRequested = false;
    m_flow.restart();
    m_state = CANSIM_SOURCE_RUNNING;
    if (m_spec.pacing == Pacing::kFast) {
        return;
    }
    try {
        os::keepLibraryLoaded();
        m_feeder = std::thread(&TrafficSource::feed, this);
    } catch (const std::system_error& failure) {
        m_state = CANSIM_SOURCE_FINISHED;
        std::fprintf(stderr, "cansim: %s: no replay thread: %s\n", who.c_str(), failure.what());
    }
}

void TrafficSource::stop() {
    std::lock_guard control(m_control);
    std::thread feeder;
    {
        std::lock_guard lock(m_stateMutex);
        m_stopRequested = true;
        feeder = std::move(m_feeder);
    }
    m_wake.notify_all();
    // The feeder may be waiting for the library's lock inside the sink; neither lock is
    // held here, so it finishes that frame and sees the request.
    if (feeder.joinable()) {
        feeder.join();
    }
    std::lock_guard lock(m_stateMutex);
    if (m_reader) {
        m_skippedBefore += m_reader->skippedLines();
        m_reader.reset();
    }
    if (m_state == CANSIM_SOURCE_RUNNING) {
        m_state = CANSIM_SOURCE_WAITING;
    }
}

void TrafficSource::feed() {
    // The reader belongs to this thread until stop() has joined it.
    FrameReader& reader = *m_reader;
    SourceFrame frame;
    uint32_t speed = 1;
    {
        std::lock_guard lock(m_stateMutex);
        speed = std::max<uint32_t>(m_spec.speed, 1);
    }
    while (reader.next(frame)) {
        const uint64_t due = dueTime(m_startNs, frame.offsetNs / speed);
        std::unique_lock lock(m_stateMutex);
        // The library clock may be shifted while we wait, so wait in steps measured on it.
        while (!m_stopRequested) {
            const uint64_t now = m_clock.nowNs();
            if (now >= due) {
                break;
            }
            m_wake.wait_for(lock,
                            std::chrono::nanoseconds(std::min<uint64_t>(due - now, 1000000000u)));
        }
        if (m_stopRequested) {
            return;
        }
        m_flow.sent(frame.offsetNs, false);
        lock.unlock();
        m_sink(frame, dueTime(m_startNs, frame.offsetNs));
    }
    std::lock_guard lock(m_stateMutex);
    m_state = CANSIM_SOURCE_FINISHED;
}

bool TrafficSource::pull(SourceFrame& frame, uint64_t& timeNs) {
    std::lock_guard lock(m_stateMutex);
    if (m_spec.pacing != Pacing::kFast || !m_reader || m_state != CANSIM_SOURCE_RUNNING) {
        return false;
    }
    if (!m_flow.admits(m_clock.nowNs())) {
        return false;
    }
    if (!m_reader->next(frame)) {
        m_state = CANSIM_SOURCE_FINISHED;
        return false;
    }
    if (m_spec.extendedReadOnly && m_flow.framesSent() == 0) {
        // The trace starts with the acquisition's first read, so that the libraries of a
        // card's two channels, initialised one after the other, share its time line.
        m_startNs = m_clock.nowNs();
    }
    m_flow.sent(frame.offsetNs, true);
    timeNs = dueTime(m_startNs, frame.offsetNs);
    return true;
}

void TrafficSource::passedOver() {
    std::lock_guard lock(m_stateMutex);
    m_flow.passedOver();
}

void TrafficSource::setFlowWindow(uint32_t frames) {
    std::lock_guard lock(m_stateMutex);
    m_flow.setWindow(frames);
}

void TrafficSource::acknowledge(uint64_t offsetNs) {
    bool reopened = false;
    {
        std::lock_guard lock(m_stateMutex);
        reopened = m_flow.acknowledge(offsetNs);
    }
    if (reopened && m_reopened) {
        m_reopened();
    }
}

void TrafficSource::flow(CansimFlow& out) const {
    std::lock_guard lock(m_stateMutex);
    m_flow.snapshot(out);
}

bool TrafficSource::fast() const {
    std::lock_guard lock(m_stateMutex);
    return m_spec.pacing == Pacing::kFast && m_state == CANSIM_SOURCE_RUNNING;
}

bool TrafficSource::extendedReadOnly() const {
    std::lock_guard lock(m_stateMutex);
    return m_spec.extendedReadOnly;
}

uint32_t TrafficSource::state() const {
    std::lock_guard lock(m_stateMutex);
    return m_state;
}

uint64_t TrafficSource::skippedLines() const {
    std::lock_guard lock(m_stateMutex);
    return m_skippedBefore + (m_reader ? m_reader->skippedLines() : 0);
}

}  // namespace cansim
