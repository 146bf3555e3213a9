// The bus side of the simulated Vector driver: frames and chip states from tests and the
// traffic source go into the receive queues of the ports that listen, ncdReceive1 takes
// them out, and the control functions report what happened.

#include <cstring>

#include "vector/vector_library.h"
#include "vector/vector_status.h"

namespace cansim::vector {
namespace {

constexpr uint64_t kNsPerTick = 10000;

Event messageEvent(uint32_t channel, uint32_t id, uint8_t flags, uint8_t dlc,
                   const uint8_t (&data)[8]) {
    Event event{};
    event.tag = vectorabi::kTagReceiveMessage;
    event.channelIndex = static_cast<uint8_t>(channel);
    event.tagData.msg.id = id;
    event.tagData.msg.flags = flags;
    event.tagData.msg.dlc = dlc;
    std::memcpy(event.tagData.msg.data, data, sizeof(data));
    return event;
}

}  // namespace

bool VectorLibrary::resolveTime(uint8_t timeMode, uint64_t time, EventTime& out) const {
    switch (timeMode) {
        case CANSIM_TIME_NOW:
            out = {false, runtime().clock().nowNs()};
            return true;
        case CANSIM_TIME_CLOCK_NS:
            out = {false, time};
            return true;
        case CANSIM_TIME_DRIVER:
            out = {true, time};
            return true;
        default:
            return false;
    }
}

// Ticks of 10 us on the port's clock, reported in 32 bits: the count wraps like the
// driver's, and the driver tells of each wrap with a clock-overflow event.
bool VectorLibrary::stampLocked(Port& port, Event& event, EventTime time, Event& overflow) {
    if (time.raw) {
        event.timeStamp = static_cast<uint32_t>(time.value);
        return false;
    }
    const uint64_t elapsed = time.value <= port.clockResetNs ? 0 : time.value - port.clockResetNs;
    const uint64_t ticks = port.stampStart + elapsed / kNsPerTick;
    event.timeStamp = static_cast<uint32_t>(ticks);
    const bool wrapped = (ticks >> 32) > (port.latestTicks >> 32);
    if (ticks > port.latestTicks) {
        port.latestTicks = ticks;
    }
    if (wrapped) {
        overflow = Event{};
        overflow.tag = vectorabi::kTagClockOverflow;
        overflow.channelIndex = event.channelIndex;
    }
    return wrapped;
}

bool VectorLibrary::enqueueLocked(Port& port, Event event, EventTime time) {
    Event overflow;
    if (stampLocked(port, event, time, overflow)) {
        pushLocked(port, overflow);
    }
    return pushLocked(port, event);
}

bool VectorLibrary::pushLocked(Port& port, Event event) {
    if (event.tag == vectorabi::kTagReceiveMessage && port.overrunPending) {
        event.tagData.msg.flags |= vectorabi::kFlagOverrun;
    }
    if (!port.queue.push(event)) {
        port.overrunPending = true;
        // Counted for the port in use only: a port an arming check left open fills up
        // unread and would otherwise swamp the count.
        if (port.handle == m_lastOpened) {
            ++m_stats.framesDropped;
        }
        return false;
    }
    if (event.tag == vectorabi::kTagReceiveMessage) {
        port.overrunPending = false;
    }
    // Signalled as the queue reaches the level, not for every event above it: a reader
    // that empties the queue before it waits is woken all the same, and a busy bus does not
    // cost a system call per frame (which had taken a quarter of the processor at 500,000
    // frames/s). A reader that waits on a queue it has not emptied would sleep through
    // events; the simulation is that strict on purpose.
    if (port.notification != os::kNoNotification && port.queue.size() == port.notifyLevel) {
        // A failed signal (counter saturated) leaves the handle signalled anyway.
        if (os::signalNotification(port.notification)) {
            ++m_stats.notifications;
        }
    }
    return true;
}

int VectorLibrary::deliverLocked(const Event& event, uint32_t channel, EventTime time) {
    if (channel >= m_channels.size()) {
        return CANSIM_E_INVALID_ARGUMENT;
    }
    const uint32_t mask = m_channels[channel].mask;
    bool listened = false;
    bool queued = false;
    for (Port& port : m_ports) {
        if (port.open && (port.activeMask & mask) != 0) {
            listened = true;
            queued = enqueueLocked(port, event, time) || queued;
        }
    }
    if (queued) {
        ++m_stats.framesQueued;
        return CANSIM_OK;
    }
    return listened ? CANSIM_E_QUEUE_FULL : CANSIM_E_NOT_DELIVERED;
}

Event VectorLibrary::sourceEvent(const SourceFrame& frame, uint32_t channel) const {
    uint8_t data[8] = {};
    std::memcpy(data, frame.data.data(), sizeof(data));
    return messageEvent(channel, frame.id, frame.remote ? vectorabi::kFlagRemoteFrame : 0,
                        frame.dlc, data);
}

void VectorLibrary::onSourceFrame(const SourceFrame& frame, uint64_t timeNs) {
    std::lock_guard lock(m_mutex);
    const int channel = m_routing.channelFor(frame.interface());
    if (channel < 0 || static_cast<std::size_t>(channel) >= m_channels.size()) {
        ++m_stats.framesUnmapped;
        return;
    }
    const auto index = static_cast<uint32_t>(channel);
    deliverLocked(sourceEvent(frame, index), index, {false, timeNs});
}

void VectorLibrary::signalSourcePort() {
    std::lock_guard lock(m_mutex);
    Port* port = findPort(m_sourcePort);
    if (port != nullptr && port->notification != os::kNoNotification &&
        os::signalNotification(port->notification)) {
        ++m_stats.notifications;
    }
}

bool VectorLibrary::pullSourceLocked(Port& port, Event& out) {
    if (port.handle != m_sourcePort) {
        return false;
    }
    SourceFrame frame;
    uint64_t timeNs = 0;
    while (m_source.pull(frame, timeNs)) {
        const int channel = m_routing.channelFor(frame.interface());
        if (channel < 0 || static_cast<std::size_t>(channel) >= m_channels.size() ||
            (port.activeMask & m_channels[channel].mask) == 0) {
            ++m_stats.framesUnmapped;
            m_source.passedOver();
            continue;
        }
        out = sourceEvent(frame, static_cast<uint32_t>(channel));
        Event overflow;
        if (stampLocked(port, out, {false, timeNs}, overflow)) {
            // The queue is empty: the frame waits behind the overflow event handed out now.
            pushLocked(port, out);
            out = overflow;
        }
        ++m_stats.framesQueued;
        return true;
    }
    return false;
}

Status VectorLibrary::receive(int32_t handle, Event** ppEvent) {
    std::lock_guard lock(m_mutex);
    Port* port = findPort(handle);
    if (port == nullptr) {
        return kInvalidPort;
    }
    if (ppEvent == nullptr) {
        return kWrongParameter;
    }
    Event event{};
    if (!port->queue.pop(event) && !pullSourceLocked(*port, event)) {
        return vectorabi::kQueueIsEmpty;
    }
    port->delivered = event;
    *ppEvent = &port->delivered;
    return vectorabi::kSuccess;
}

int VectorLibrary::pushFrame(const CansimFrame& frame) {
    std::lock_guard lock(m_mutex);
    EventTime time;
    if (!resolveTime(frame.timeMode, frame.time, time)) {
        return CANSIM_E_INVALID_ARGUMENT;
    }
    return deliverLocked(messageEvent(frame.channel, frame.id, frame.flags, frame.dlc, frame.data),
                         frame.channel, time);
}

int VectorLibrary::pushChipState(uint32_t channel, uint8_t busStatus, uint8_t timeMode,
                                 uint64_t time) {
    std::lock_guard lock(m_mutex);
    EventTime when;
    if (!resolveTime(timeMode, time, when)) {
        return CANSIM_E_INVALID_ARGUMENT;
    }
    Event event{};
    event.tag = vectorabi::kTagChipState;
    event.channelIndex = static_cast<uint8_t>(channel);
    event.tagData.chipState.busStatus = busStatus;
    return deliverLocked(event, channel, when);
}

int VectorLibrary::busOff(uint32_t channel) {
    return pushChipState(channel, vectorabi::kBusOff, CANSIM_TIME_NOW, 0);
}

int VectorLibrary::pushErrorFrame(uint32_t channel) {
    std::lock_guard lock(m_mutex);
    const uint8_t noData[8] = {};
    return deliverLocked(messageEvent(channel, 0, vectorabi::kFlagErrorFrame, 0, noData), channel,
                         {false, runtime().clock().nowNs()});
}

}  // namespace cansim::vector
