// The control side of a simulated PCAN channel: frames, status records and bus-off from tests,
// configuration, and what tests read back.
#include <cstring>

#include "pcan/pcan_library.h"

namespace cansim::pcan {

void PcanLibrary::reset() {
    m_source.configure(SourceSpec{});
    m_source.setFlowWindow(0);
    std::lock_guard lock(m_mutex);
    m_initialised = false;
    m_busOffPending = false;
    m_offBus = false;
    m_queue.clear();
    m_routing = Routing();
    m_transmitted.clear();
    m_stats = CansimStats{};
}

void PcanLibrary::apply(const SimConfig& config) {
    m_source.configure(config.source);
    const std::optional<std::string> own = config.interfaceOf(runtime().libraryName());
    std::lock_guard lock(m_mutex);
    m_routing = own ? Routing({{*own, m_channelNumber}}) : Routing(config.map);
}

int PcanLibrary::setChannels(std::span<const CansimChannel>) {
    return CANSIM_E_UNSUPPORTED;
}

int PcanLibrary::setPermission(uint32_t) {
    return CANSIM_E_UNSUPPORTED;
}

int PcanLibrary::pushFrame(const CansimFrame& frame) {
    QueuedFrame queued;
    queued.msg.id = frame.id & ~CANSIM_EXTENDED_ID;
    queued.msg.msgType = static_cast<uint8_t>(
        frame.flags | ((frame.id & CANSIM_EXTENDED_ID) != 0 ? kMsgTypeExtended : 0));
    queued.msg.len = frame.dlc;
    std::memcpy(queued.msg.data, frame.data, sizeof(queued.msg.data));
    switch (frame.timeMode) {
        case CANSIM_TIME_NOW:
            queued.timeUs = runtime().clock().nowNs() / 1000u;
            break;
        case CANSIM_TIME_CLOCK_NS:
            queued.timeUs = frame.time / 1000u;
            break;
        case CANSIM_TIME_DRIVER:
            queued.timeUs = frame.time;
            break;
        default:
            return CANSIM_E_INVALID_ARGUMENT;
    }
    if (frame.channel != 0) {
        return CANSIM_E_INVALID_ARGUMENT;
    }
    std::lock_guard lock(m_mutex);
    if (!m_initialised || m_offBus) {
        return CANSIM_E_NOT_DELIVERED;
    }
    return enqueueLocked(queued) ? CANSIM_OK : CANSIM_E_QUEUE_FULL;
}

int PcanLibrary::pushStatus(uint32_t channel, uint8_t errorCode) {
    if (channel != 0) {
        return CANSIM_E_INVALID_ARGUMENT;
    }
    QueuedFrame queued;
    queued.msg = statusRecord(errorCode);
    queued.timeUs = runtime().clock().nowNs() / 1000u;
    std::lock_guard lock(m_mutex);
    if (!m_initialised) {
        return CANSIM_E_NOT_DELIVERED;
    }
    if (!enqueueLocked(queued)) {
        return CANSIM_E_QUEUE_FULL;
    }
    if (errorCode == pcanabi::kBusOff) {
        m_offBus = true;
    }
    return CANSIM_OK;
}

int PcanLibrary::pushErrorFrame(uint32_t) {
    return CANSIM_E_UNSUPPORTED;
}

int PcanLibrary::setStampStart(uint32_t) {
    return CANSIM_E_UNSUPPORTED;
}

int PcanLibrary::pushChipState(uint32_t, uint8_t, uint8_t, uint64_t) {
    return CANSIM_E_UNSUPPORTED;
}

int PcanLibrary::busOff(uint32_t channel) {
    if (channel != 0) {
        return CANSIM_E_INVALID_ARGUMENT;
    }
    std::lock_guard lock(m_mutex);
    m_busOffPending = true;
    return CANSIM_OK;
}

uint32_t PcanLibrary::queueLevel() {
    std::lock_guard lock(m_mutex);
    return static_cast<uint32_t>(m_queue.size());
}

uint32_t PcanLibrary::transmitted(CansimTransmit* out, uint32_t capacity) {
    std::lock_guard lock(m_mutex);
    return m_transmitted.copy(out, capacity);
}

std::string PcanLibrary::appName() {
    return {};
}

void PcanLibrary::stats(CansimStats& out) {
    {
        std::lock_guard lock(m_mutex);
        out = m_stats;
    }
    out.linesSkipped = m_source.skippedLines();
    out.sourceState = m_source.state();
}

}  // namespace cansim::pcan
