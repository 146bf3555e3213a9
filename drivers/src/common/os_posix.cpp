// The simulated libraries' operating-system services on POSIX.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "common/os_services.h"

namespace cansim::os {

namespace {

// Only an eventfd may be signalled: writing 8 bytes into any other descriptor the caller
// passed by mistake would corrupt a file or a socket stream.
bool isEventFd(int fd) {
    char link[64] = {};
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(path.c_str(), link, sizeof(link) - 1);
    return length > 0 && std::strcmp(link, "anon_inode:[eventfd]") == 0;
}

}  // namespace

uint64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

intptr_t duplicateNotification(intptr_t handle) {
    if (handle < 0 || handle > INT_MAX || !isEventFd(static_cast<int>(handle))) {
        return kNoNotification;
    }
    const int fd = fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? kNoNotification : fd;
}

bool signalNotification(intptr_t handle) {
    const uint64_t one = 1;
    return write(static_cast<int>(handle), &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

void closeNotification(intptr_t handle) {
    close(static_cast<int>(handle));
}

void keepLibraryLoaded() {}

bool processIsEnding() {
    return false;
}

}  // namespace cansim::os
