// The simulated Vector driver: driver, configuration and port calls.
#include "vector/vector_library.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "common/os_services.h"
#include "vector/vector_status.h"

namespace cansim::vector {
namespace {

void putLittleEndian32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void closeNotification(Port& port) {
    if (port.notification != os::kNoNotification) {
        os::closeNotification(port.notification);
        port.notification = os::kNoNotification;
    }
}

}  // namespace

VectorLibrary::VectorLibrary()
    : m_channels(defaultChannels()),
      m_source(
          runtime().clock(),
          [this](const SourceFrame& frame, uint64_t timeNs) { onSourceFrame(frame, timeNs); },
          [this] { signalSourcePort(); }) {}

VectorLibrary::~VectorLibrary() {
    m_source.stop();
    std::lock_guard lock(m_mutex);
    for (Port& port : m_ports) {
        closeNotification(port);
    }
}

Port* VectorLibrary::findPort(int32_t handle) {
    for (Port& port : m_ports) {
        if (port.open && port.handle == handle) {
            return &port;
        }
    }
    return nullptr;
}

uint32_t VectorLibrary::allChannelMasks() const {
    uint32_t masks = 0;
    for (const CansimChannel& channel : m_channels) {
        masks |= channel.mask;
    }
    return masks;
}

void VectorLibrary::stopSourceOf(int32_t handle) {
    bool stop = false;
    {
        std::lock_guard lock(m_mutex);
        stop = handle < 0 || handle == m_sourcePort;
        if (stop) {
            m_sourcePort = -1;
        }
    }
    if (stop) {
        m_source.stop();
    }
}

Status VectorLibrary::openDriver() {
    std::lock_guard lock(m_mutex);
    m_driverOpen = true;
    return vectorabi::kSuccess;
}

Status VectorLibrary::closeDriver() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_driverOpen) {
            return kDriverNotOpen;
        }
        m_driverOpen = false;
        for (Port& port : m_ports) {
            closePortLocked(port);
        }
    }
    stopSourceOf(-1);
    return vectorabi::kSuccess;
}

Status VectorLibrary::getDriverConfig(int32_t* pCount, void* pConfig) {
    std::lock_guard lock(m_mutex);
    if (!m_driverOpen) {
        return kDriverNotOpen;
    }
    if (pCount == nullptr) {
        return kWrongParameter;
    }
    const auto count = static_cast<int32_t>(m_channels.size());
    if (pConfig != nullptr) {
        // The caller sized its buffer from the count it passes: never write beyond it.
        if (*pCount < count) {
            return kWrongParameter;
        }
        auto* bytes = static_cast<uint8_t*>(pConfig);
        std::memset(bytes, 0, static_cast<std::size_t>(count) * vectorabi::kConfigBytesPerChannel);
        for (int32_t i = 0; i < count; ++i) {
            uint8_t* channel =
                bytes + static_cast<std::size_t>(i) * vectorabi::kConfigChannelStride;
            channel[vectorabi::kConfigHardwareTypeOffset] = m_channels[i].hardwareType;
            channel[vectorabi::kConfigTransceiverOffset] = m_channels[i].transceiver;
            putLittleEndian32(channel + vectorabi::kConfigChannelMaskOffset, m_channels[i].mask);
        }
    }
    *pCount = count;
    return vectorabi::kSuccess;
}

Status VectorLibrary::openPort(int32_t* pHandle, const char* appName, uint32_t accessMask,
                               uint32_t initMask, uint32_t* pPermission, int32_t queueSize) {
    if (pHandle == nullptr) {
        return kWrongParameter;
    }
    *pHandle = -1;
    std::lock_guard lock(m_mutex);
    if (!m_driverOpen) {
        return kDriverNotOpen;
    }
    if (appName == nullptr || pPermission == nullptr || queueSize < 1 ||
        queueSize > kMaxQueueSize || strnlen(appName, kAppNameSize) == kAppNameSize) {
        return kWrongParameter;
    }
    if (accessMask == 0 || (accessMask & ~allChannelMasks()) != 0) {
        return kInvalidAccess;
    }
    Port* port = nullptr;
    for (Port& candidate : m_ports) {
        if (!candidate.open) {
            port = &candidate;
            break;
        }
    }
    if (port == nullptr) {
        return kNoResources;
    }
    try {
        port->queue.allocate(static_cast<std::size_t>(queueSize));
    } catch (const std::bad_alloc&) {
        return kNoResources;
    }
    port->open = true;
    port->handle = m_nextHandle;
    m_nextHandle = m_nextHandle == INT32_MAX ? 0 : m_nextHandle + 1;
    port->accessMask = accessMask;
    port->permission = m_permissionSet ? m_permission : initMask & accessMask;
    port->activeMask = 0;
    port->activatedOnce = false;
    resetClockLocked(*port);
    port->notifyLevel = 1;
    port->overrunPending = false;
    m_appName = appName;
    m_lastOpened = port->handle;
    *pHandle = port->handle;
    *pPermission = port->permission;
    return vectorabi::kSuccess;
}

void VectorLibrary::closePortLocked(Port& port) {
    closeNotification(port);
    port.queue.release();
    port.open = false;
    port.handle = -1;
}

Status VectorLibrary::closePort(int32_t handle) {
    {
        std::lock_guard lock(m_mutex);
        Port* port = findPort(handle);
        if (port == nullptr) {
            return kInvalidPort;
        }
        closePortLocked(*port);
    }
    stopSourceOf(handle);
    return vectorabi::kSuccess;
}

Status VectorLibrary::setBitrate(int32_t handle, uint32_t accessMask, uint32_t bitrate) {
    std::lock_guard lock(m_mutex);
    Port* port = findPort(handle);
    if (port == nullptr) {
        return kInvalidPort;
    }
    // Bit timing needs init access on every channel named.
    if (accessMask == 0 || (accessMask & ~port->permission) != 0) {
        return kInvalidAccess;
    }
    return bitrate == 0 || bitrate > 1000000 ? kWrongParameter : vectorabi::kSuccess;
}

Status VectorLibrary::resetClock(int32_t handle) {
    std::lock_guard lock(m_mutex);
    Port* port = findPort(handle);
    if (port == nullptr) {
        return kInvalidPort;
    }
    resetClockLocked(*port);
    return vectorabi::kSuccess;
}

void VectorLibrary::resetClockLocked(Port& port) const {
    port.clockResetNs = runtime().clock().nowNs();
    port.stampStart = m_stampStart;
    port.latestTicks = m_stampStart;
}

Status VectorLibrary::setAcceptance(int32_t handle, uint32_t accessMask,
                                    const vectorabi::Acceptance* filter) {
    std::lock_guard lock(m_mutex);
    Port* port = findPort(handle);
    if (port == nullptr) {
        return kInvalidPort;
    }
    if (filter == nullptr) {
        return kWrongParameter;
    }
    // Filters are recorded in the call log only: frames pass whatever they say.
    return (accessMask & ~port->accessMask) != 0 ? kInvalidAccess : vectorabi::kSuccess;
}

Status VectorLibrary::setNotification(int32_t handle, vectorabi::NotificationHandle* pHandle,
                                      int32_t level) {
    std::lock_guard lock(m_mutex);
    Port* port = findPort(handle);
    if (port == nullptr) {
        return kInvalidPort;
    }
    if (pHandle == nullptr || level < 1 ||
        static_cast<std::size_t>(level) > port->queue.capacity()) {
        return kWrongParameter;
    }
    // Our own duplicate: the caller may close its handle (and the number be reused) while
    // this port still signals.
    const intptr_t own = os::duplicateNotification(*pHandle);
    if (own == os::kNoNotification) {
        return kWrongParameter;
    }
    closeNotification(*port);
    port->notification = own;
    port->notifyLevel = static_cast<uint32_t>(level);
    return vectorabi::kSuccess;
}

Status VectorLibrary::activate(int32_t handle, uint32_t accessMask) {
    bool startSource = false;
    {
        std::lock_guard lock(m_mutex);
        Port* port = findPort(handle);
        if (port == nullptr) {
            return kInvalidPort;
        }
        if (accessMask == 0 || (accessMask & ~port->accessMask) != 0) {
            return kInvalidAccess;
        }
        port->activeMask |= accessMask;
        if (!port->activatedOnce) {
            port->activatedOnce = true;
            m_sourcePort = handle;
            startSource = true;
        }
    }
    if (startSource) {
        m_source.start(runtime().clock().nowNs(), runtime().libraryName());
    }
    return vectorabi::kSuccess;
}

Status VectorLibrary::deactivate(int32_t handle, uint32_t accessMask) {
    std::lock_guard lock(m_mutex);
    Port* port = findPort(handle);
    if (port == nullptr) {
        return kInvalidPort;
    }
    if ((accessMask & ~port->accessMask) != 0) {
        return kInvalidAccess;
    }
    port->activeMask &= ~accessMask;
    return vectorabi::kSuccess;
}

Status VectorLibrary::flushReceive(int32_t handle, int64_t& discarded) {
    std::lock_guard lock(m_mutex);
    Port* port = findPort(handle);
    if (port == nullptr) {
        return kInvalidPort;
    }
    discarded = static_cast<int64_t>(port->queue.clear());
    return vectorabi::kSuccess;
}

Status VectorLibrary::flushTransmit(int32_t handle, uint32_t accessMask) {
    std::lock_guard lock(m_mutex);
    Port* port = findPort(handle);
    if (port == nullptr) {
        return kInvalidPort;
    }
    // Transmits leave at once here, so there is never anything to flush.
    return (accessMask & ~port->accessMask) != 0 ? kInvalidAccess : vectorabi::kSuccess;
}

Status VectorLibrary::transmit(int32_t handle, uint32_t accessMask, const Event* event) {
    std::lock_guard lock(m_mutex);
    Port* port = findPort(handle);
    if (port == nullptr) {
        return kInvalidPort;
    }
    if (event == nullptr || event->tag != vectorabi::kTagTransmitRequest ||
        event->tagData.msg.dlc > 8) {
        return kWrongParameter;
    }
    if (accessMask == 0 || (accessMask & ~port->accessMask) != 0) {
        return kInvalidAccess;
    }
    CansimTransmit frame{};
    frame.channel = event->channelIndex;
    frame.accessMask = accessMask;
    frame.id = event->tagData.msg.id;
    frame.dlc = event->tagData.msg.dlc;
    frame.flags = event->tagData.msg.flags;
    frame.tag = event->tag;
    std::memcpy(frame.data, event->tagData.msg.data, sizeof(frame.data));
    m_transmitted.add(frame);
    return vectorabi::kSuccess;
}

}  // namespace cansim::vector
