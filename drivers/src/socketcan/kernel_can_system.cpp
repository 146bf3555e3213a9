// CanSystem on the running kernel.
// <net/if.h> before the kernel's headers, which bring their own, clashing ifreq.
#include <net/if.h>

#include <libsocketcan.h>
#include <linux/can/error.h>
#include <linux/can/raw.h>
#include <linux/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "socketcan/can_system.h"

namespace cansim::socketcan {
namespace {

int64_t clockNs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// An ioctl on a throw-away datagram socket, as interface queries need one.
int interfaceRequest(unsigned long request, ifreq& req) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    const int result = ioctl(fd, request, &req) < 0 ? errno : 0;
    close(fd);
    return result;
}

bool fillRequest(const std::string& name, ifreq& req) {
    if (name.empty() || name.size() >= IFNAMSIZ) {
        return false;
    }
    std::memset(&req, 0, sizeof req);
    std::memcpy(req.ifr_name, name.data(), name.size());
    return true;
}

const char* stateName(int state) {
    switch (state) {
        case CAN_STATE_ERROR_ACTIVE:
            return "ERROR-ACTIVE";
        case CAN_STATE_ERROR_WARNING:
            return "ERROR-WARNING";
        case CAN_STATE_ERROR_PASSIVE:
            return "ERROR-PASSIVE";
        case CAN_STATE_BUS_OFF:
            return "BUS-OFF";
        case CAN_STATE_STOPPED:
            return "STOPPED";
        case CAN_STATE_SLEEPING:
            return "SLEEPING";
        default:
            return "";
    }
}

int setOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) < 0 ? errno : 0;
}

class KernelCanSystem final : public CanSystem {
  public:
    int queryLink(const std::string& name, LinkInfo& out) override {
        ifreq req{};
        if (!fillRequest(name, req)) {
            return ENODEV;
        }
        out = LinkInfo{};
        out.name = name;
        if (int error = interfaceRequest(SIOCGIFINDEX, req); error != 0) {
            return error;
        }
        out.index = static_cast<unsigned>(req.ifr_ifindex);
        if (int error = interfaceRequest(SIOCGIFFLAGS, req); error != 0) {
            return error;
        }
        out.up = (req.ifr_flags & IFF_UP) != 0;
        if (int error = interfaceRequest(SIOCGIFHWADDR, req); error != 0) {
            return error;
        }
        out.isCan = req.ifr_hwaddr.sa_family == ARPHRD_CAN;
        can_bittiming timing{};
        if (out.isCan && can_get_bittiming(name.c_str(), &timing) == 0 && timing.bitrate != 0) {
            out.bitRate = timing.bitrate;
        }
        int state = -1;
        if (out.isCan && can_get_state(name.c_str(), &state) == 0) {
            out.canState = stateName(state);
        }
        return 0;
    }

    int setBitRate(const std::string& name, uint32_t bitRate, bool restart) override {
        // libsocketcan reports failure without errno for some of its netlink replies;
        // EPERM is by far the commonest cause (no CAP_NET_ADMIN).
        errno = 0;
        if ((restart && can_do_stop(name.c_str()) != 0) ||
            can_set_bitrate(name.c_str(), bitRate) != 0) {
            const int error = errno != 0 ? errno : EPERM;
            if (restart) {
                can_do_start(name.c_str());
            }
            return error;
        }
        if (restart && can_do_start(name.c_str()) != 0) {
            return errno != 0 ? errno : EIO;
        }
        return 0;
    }

    int openSocket(unsigned interfaceIndex, int& fd) override {
        fd = socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
        if (fd < 0) {
            return errno;
        }
        const can_err_mask_t errors = CAN_ERR_BUSOFF | CAN_ERR_CRTL;
        int error = setOption(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1);
        if (error == 0 &&
            setsockopt(fd, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errors, sizeof errors) < 0) {
            error = errno;
        }
        // FD frames are received only to be counted: a kernel without FD support has none.
        setOption(fd, SOL_CAN_RAW, CAN_RAW_FD_FRAMES, 1);
        sockaddr_can address{};
        address.can_family = AF_CAN;
        address.can_ifindex = static_cast<int>(interfaceIndex);
        if (error == 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
            error = errno;
        }
        if (error != 0) {
            close(fd);
            fd = -1;
        }
        return error;
    }

    int receive(int fd, ReceivedFrame& out) override {
        iovec io{&out.frame, sizeof out.frame};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) * 2];
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT);
        if (n < 0) {
            return errno;
        }
        if (n != static_cast<ssize_t>(CAN_MTU) && n != static_cast<ssize_t>(CANFD_MTU)) {
            return EPROTO;
        }
        out.fd = n == static_cast<ssize_t>(CANFD_MTU);
        out.hasStamp = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                out.stampNs = static_cast<int64_t>(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
                out.hasStamp = true;
            }
        }
        return 0;
    }

    int send(int fd, const can_frame& frame) override {
        const ssize_t n = write(fd, &frame, sizeof frame);
        if (n < 0) {
            return errno;
        }
        return n == static_cast<ssize_t>(sizeof frame) ? 0 : EIO;
    }

    void closeSocket(int fd) override { close(fd); }

    int64_t realtimeMinusMonotonicNs() override {
        return clockNs(CLOCK_REALTIME) - clockNs(CLOCK_MONOTONIC);
    }

    std::vector<std::string> canInterfaces() override {
        std::vector<std::string> names;
        struct if_nameindex* all = if_nameindex();
        if (all == nullptr) {
            return names;
        }
        for (const struct if_nameindex* entry = all; entry->if_index != 0; ++entry) {
            LinkInfo link;
            if (queryLink(entry->if_name, link) == 0 && link.isCan) {
                names.push_back(entry->if_name);
            }
        }
        if_freenameindex(all);
        return names;
    }
};

}  // namespace

std::unique_ptr<CanSystem> makeKernelCanSystem() {
    return std::make_unique<KernelCanSystem>();
}

}  // namespace cansim::socketcan
