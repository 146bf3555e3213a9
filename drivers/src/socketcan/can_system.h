// The kernel as a SocketCAN driver library needs it, behind one interface so that the
// library's rules (statuses, messages, conversions) are tested without a CAN stack.
// Functions return 0 or an errno value.
#pragma once

#include <linux/can.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cansim::socketcan {

struct LinkInfo {
    std::string name;
    unsigned index = 0;
    bool isCan = false;
    bool up = false;
    std::optional<uint32_t> bitRate;  // none for virtual interfaces
    std::string canState;             // "ERROR-ACTIVE", "BUS-OFF", ...; empty when unknown
};

struct ReceivedFrame {
    canfd_frame frame{};
    bool fd = false;      // a CAN FD frame (frame.len may exceed 8)
    int64_t stampNs = 0;  // kernel receive time, CLOCK_REALTIME
    bool hasStamp = false;
};

class CanSystem {
  public:
    virtual ~CanSystem() = default;

    // ENODEV when there is no such interface.
    virtual int queryLink(const std::string& name, LinkInfo& out) = 0;
    // Stops the interface when it runs, sets the rate, starts it again when it ran.
    virtual int setBitRate(const std::string& name, uint32_t bitRate, bool restart) = 0;
    // A non-blocking raw CAN socket bound to the interface, with receive time stamps,
    // error frames and CAN FD frames enabled.
    virtual int openSocket(unsigned interfaceIndex, int& fd) = 0;
    // EAGAIN when nothing is queued.
    virtual int receive(int fd, ReceivedFrame& out) = 0;
    virtual int send(int fd, const can_frame& frame) = 0;
    virtual void closeSocket(int fd) = 0;
    // CLOCK_REALTIME minus CLOCK_MONOTONIC now.
    virtual int64_t realtimeMinusMonotonicNs() = 0;
    // The names of every network interface whose type is CAN.
    virtual std::vector<std::string> canInterfaces() = 0;
};

// The real kernel (sockets, ioctl and libsocketcan's netlink calls).
std::unique_ptr<CanSystem> makeKernelCanSystem();

}  // namespace cansim::socketcan
