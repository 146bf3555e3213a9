// The simulated PCAN driver of one channel: initialisation, reads with time stamps,
// writes, client reset and close, and the bus side that tests and the traffic source
// feed.
#include "pcan/pcan_library.h"

#include <cstring>
#include <new>

namespace cansim::pcan {
namespace {

QueuedFrame sourceFrame(const SourceFrame& frame, uint64_t timeNs) {
    QueuedFrame queued;
    queued.msg.id = frame.id & ~CANSIM_EXTENDED_ID;
    queued.msg.msgType =
        static_cast<uint8_t>(((frame.id & CANSIM_EXTENDED_ID) != 0 ? kMsgTypeExtended : 0) |
                             (frame.remote ? kMsgTypeRemote : 0));
    queued.msg.len = frame.dlc;
    std::memcpy(queued.msg.data, frame.data.data(), sizeof(queued.msg.data));
    queued.timeUs = timeNs / 1000u;
    return queued;
}

}  // namespace

PcanLibrary::PcanLibrary(uint32_t channelNumber)
    : m_channelNumber(channelNumber),
      m_source(runtime().clock(), [this](const SourceFrame& frame, uint64_t timeNs) {
          onSourceFrame(frame, timeNs);
      }) {}

PcanLibrary::~PcanLibrary() {
    m_source.stop();
}

Status PcanLibrary::init(uint16_t /*btr0btr1: recorded in the call log*/, int32_t msgType) {
    if (msgType != 0 && msgType != 1) {
        return pcanabi::kParmVal;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.capacity() == 0) {
            try {
                m_queue.allocate(kQueueSize);
            } catch (const std::bad_alloc&) {
                return pcanabi::kResource;
            }
        }
        // Initialising again (as after a bus-off) starts the channel afresh.
        m_queue.clear();
        m_busOffPending = false;
        m_offBus = false;
        m_initialised = true;
    }
    m_source.start(runtime().clock().nowNs(), runtime().libraryName());
    return pcanabi::kOk;
}

Status PcanLibrary::read(pcanabi::Msg* msg, pcanabi::Timestamp* timestamp) {
    std::lock_guard lock(m_mutex);
    if (msg == nullptr) {
        return pcanabi::kParmVal;
    }
    if (!m_initialised) {
        return pcanabi::kIllHw;
    }
    if (m_busOffPending) {
        m_busOffPending = false;
        return pcanabi::kBusOff;
    }
    QueuedFrame frame;
    const bool mayPull = !m_offBus && (timestamp != nullptr || !m_source.extendedReadOnly());
    if (!m_queue.pop(frame) && !(mayPull && pullSourceLocked(frame))) {
        return pcanabi::kQRcvEmpty;
    }
    *msg = frame.msg;
    if (timestamp != nullptr) {
        *timestamp = splitTime(frame.timeUs);
    }
    return pcanabi::kOk;
}

Status PcanLibrary::write(const pcanabi::Msg* msg) {
    std::lock_guard lock(m_mutex);
    if (msg == nullptr || msg->len > 8 ||
        (msg->msgType & ~(kMsgTypeRemote | kMsgTypeExtended)) != 0) {
        return pcanabi::kParmVal;
    }
    if (!m_initialised) {
        return pcanabi::kIllHw;
    }
    CansimTransmit frame{};
    frame.id = msg->id;
    frame.dlc = msg->len;
    frame.flags = msg->msgType;
    std::memcpy(frame.data, msg->data, sizeof(frame.data));
    m_transmitted.add(frame);
    return pcanabi::kOk;
}

Status PcanLibrary::resetClient(int64_t& discarded) {
    std::lock_guard lock(m_mutex);
    discarded = static_cast<int64_t>(m_queue.clear());
    return pcanabi::kOk;
}

Status PcanLibrary::close() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_initialised) {
            return pcanabi::kIllHw;
        }
        m_initialised = false;
        m_busOffPending = false;
        m_offBus = false;
        m_queue.clear();
    }
    m_source.stop();
    return pcanabi::kOk;
}

bool PcanLibrary::enqueueLocked(const QueuedFrame& frame) {
    if (!m_queue.push(frame)) {
        ++m_stats.framesDropped;
        return false;
    }
    ++m_stats.framesQueued;
    return true;
}

bool PcanLibrary::acceptsLocked(const SourceFrame& frame) const {
    return m_routing.channelFor(frame.interface()) == static_cast<int>(m_channelNumber);
}

void PcanLibrary::onSourceFrame(const SourceFrame& frame, uint64_t timeNs) {
    std::lock_guard lock(m_mutex);
    if (!acceptsLocked(frame)) {
        ++m_stats.framesUnmapped;
        return;
    }
    if (m_initialised && !m_offBus) {
        enqueueLocked(sourceFrame(frame, timeNs));
    }
}

bool PcanLibrary::pullSourceLocked(QueuedFrame& out) {
    SourceFrame frame;
    uint64_t timeNs = 0;
    while (m_source.pull(frame, timeNs)) {
        if (acceptsLocked(frame)) {
            out = sourceFrame(frame, timeNs);
            ++m_stats.framesQueued;
            return true;
        }
        ++m_stats.framesUnmapped;
        m_source.passedOver();
    }
    return false;
}

}  // namespace cansim::pcan
