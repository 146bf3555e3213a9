#include "socketcan/socketcan_channel.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "common/pcan_record.h"
#include "socketcan/bit_timing.h"
#include "socketcan/frame_conversion.h"

namespace cansim::socketcan {
namespace {

// A full drain stops here: a bus that fills the socket faster than it empties must not
// hold CAN_ResetClient forever.
constexpr int kMaxDrained = 1 << 20;

Status statusOfSocketError(int error) {
    switch (error) {
        case EAFNOSUPPORT:
        case EPROTONOSUPPORT:
            return pcanabi::kNoVxd;  // no CAN support in the kernel
        case ENODEV:
        case ENXIO:
        case ENETDOWN:
            return pcanabi::kIllHw;
        default:
            return pcanabi::kResource;
    }
}

}  // namespace

SocketCanChannel::SocketCanChannel(std::unique_ptr<CanSystem> system, std::string library,
                                   std::string interfaceName, std::string configError,
                                   std::FILE* errors)
    : m_system(std::move(system)),
      m_library(std::move(library)),
      m_interface(std::move(interfaceName)),
      m_configError(std::move(configError)),
      m_errors(errors) {}

SocketCanChannel::~SocketCanChannel() {
    std::lock_guard lock(m_mutex);
    closeLocked();
}

void SocketCanChannel::report(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(m_errors, "cds-socketcan: %s: %s\n", m_library.c_str(), text);
    std::fflush(m_errors);
}

Status SocketCanChannel::init(uint16_t btr0btr1, int32_t msgType) {
    if (msgType != 0 && msgType != 1) {
        return pcanabi::kParmVal;
    }
    std::lock_guard lock(m_mutex);
    // Initialising again (as the plug-in's bus-off recovery does) starts afresh.
    closeLocked();
    return openLocked(btr0btr1);
}

Status SocketCanChannel::openLocked(uint16_t btr0btr1) {
    if (!m_configError.empty()) {
        report("%s", m_configError.c_str());
        return pcanabi::kIllHw;
    }
    const char* iface = m_interface.c_str();
    LinkInfo link;
    if (const int error = m_system->queryLink(m_interface, link); error != 0) {
        if (error == ENODEV) {
            report("interface %s does not exist (see ip link; %s chooses another)", iface,
                   "CDS_SOCKETCAN_CONFIG");
        } else {
            report("interface %s cannot be queried: %s", iface, std::strerror(error));
        }
        return statusOfSocketError(error);
    }
    if (!link.isCan) {
        report("interface %s is not a CAN interface", iface);
        return pcanabi::kIllHw;
    }
    applyBitRateLocked(link, bitRateOfBtr(btr0btr1));
    if (!link.up) {
        report("interface %s is down (bring it up: ip link set %s up)", iface, iface);
        return pcanabi::kIllHw;
    }
    if (const int error = m_system->openSocket(link.index, m_fd); error != 0) {
        m_fd = -1;
        if (error == EAFNOSUPPORT || error == EPROTONOSUPPORT) {
            report("the kernel has no CAN sockets (load them: modprobe can-raw)");
        } else {
            report("cannot open a CAN socket on %s: %s", iface, std::strerror(error));
        }
        return statusOfSocketError(error);
    }
    m_fdFramesSkipped = 0;
    m_droppedByKernel = 0;
    return pcanabi::kOk;
}

void SocketCanChannel::applyBitRateLocked(const LinkInfo& link, uint32_t wanted) {
    const char* iface = m_interface.c_str();
    if (!link.bitRate) {
        // Virtual interfaces have no bit timing: nothing to set, nothing to check.
        return;
    }
    if (*link.bitRate == wanted) {
        return;
    }
    const int error = m_system->setBitRate(m_interface, wanted, link.up);
    if (error == 0) {
        report("set %s to %u bit/s (it ran at %u bit/s)", iface, wanted, *link.bitRate);
        return;
    }
    report("cannot set %s to %u bit/s (%s); it stays at %u bit/s: %s", iface, wanted,
           std::strerror(error), *link.bitRate,
           "set the rate as root with ip link set ... type can bitrate ...");
}

Status SocketCanChannel::read(pcanabi::Msg* msg, pcanabi::Timestamp* timestamp) {
    if (msg == nullptr) {
        return pcanabi::kParmVal;
    }
    std::lock_guard lock(m_mutex);
    if (m_fd < 0) {
        return pcanabi::kIllHw;
    }
    for (;;) {
        ReceivedFrame received;
        const int error = m_system->receive(m_fd, received);
        if (error == EAGAIN || error == EWOULDBLOCK) {
            return pcanabi::kQRcvEmpty;
        }
        if (error == ENETDOWN) {
            return pcanabi::kBusOff;  // the interface went down under us
        }
        if (error != 0) {
            return pcanabi::kResource;
        }
        m_droppedByKernel = received.droppedSoFar;
        if (received.fd) {
            ++m_fdFramesSkipped;
            continue;
        }
        can_frame frame{};
        std::memcpy(&frame, &received.frame, sizeof frame);
        // The vendor's library reports a change of the bus state as a status record that
        // the read returns with OK, in order with the frames.
        if ((frame.can_id & CAN_ERR_FLAG) != 0) {
            const std::optional<uint8_t> errorCode = statusOfErrorFrame(frame);
            if (!errorCode) {
                continue;
            }
            *msg = pcan::statusRecord(*errorCode);
        } else {
            *msg = toPcanMsg(frame);
        }
        if (timestamp != nullptr) {
            const uint64_t ns =
                received.hasStamp
                    ? monotonicNs(received.stampNs, m_system->realtimeMinusMonotonicNs())
                    : 0;
            *timestamp = pcan::splitTime(ns / 1000u);
        }
        return pcanabi::kOk;
    }
}

Status SocketCanChannel::write(const pcanabi::Msg* msg) {
    if (msg == nullptr) {
        return pcanabi::kParmVal;
    }
    const std::optional<can_frame> frame = toCanFrame(*msg);
    if (!frame) {
        return pcanabi::kParmVal;
    }
    std::lock_guard lock(m_mutex);
    if (m_fd < 0) {
        return pcanabi::kIllHw;
    }
    const int error = m_system->send(m_fd, *frame);
    if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS) {
        return pcanabi::kQXmtFull;
    }
    if (error == ENETDOWN) {
        return pcanabi::kBusOff;
    }
    return error == 0 ? pcanabi::kOk : pcanabi::kResource;
}

Status SocketCanChannel::resetClient() {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0) {
        return pcanabi::kIllHw;
    }
    ReceivedFrame discarded;
    for (int i = 0; i < kMaxDrained && m_system->receive(m_fd, discarded) == 0; ++i) {
    }
    return pcanabi::kOk;
}

Status SocketCanChannel::close() {
    std::lock_guard lock(m_mutex);
    closeLocked();
    return pcanabi::kOk;
}

void SocketCanChannel::closeLocked() {
    if (m_fd < 0) {
        return;
    }
    m_system->closeSocket(m_fd);
    m_fd = -1;
    if (m_droppedByKernel != 0) {
        report("%s: the kernel dropped %u frames because the receive queue was full",
               m_interface.c_str(), m_droppedByKernel);
    }
    if (m_fdFramesSkipped != 0) {
        report("%s: skipped %llu CAN FD frames (the plug-in reads classic frames only)",
               m_interface.c_str(), static_cast<unsigned long long>(m_fdFramesSkipped));
    }
}

uint64_t SocketCanChannel::fdFramesSkipped() const {
    std::lock_guard lock(m_mutex);
    return m_fdFramesSkipped;
}

}  // namespace cansim::socketcan
