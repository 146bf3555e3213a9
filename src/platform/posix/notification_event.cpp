// The notification event on an eventfd: a driver library signals it by writing an 8-byte 1
// to the descriptor, with no link to this layer. Reading the counter resets the event.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/event.h"
#include "platform/wait.h"

namespace platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The poll() time-out still left of `timeoutMs` since `start`; -1 waits forever.
int remainingPollMs(uint32_t timeoutMs, SteadyClock::time_point start) {
    if (timeoutMs == kInfinite) {
        return -1;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
    const int64_t left = static_cast<int64_t>(timeoutMs) - elapsed.count();
    return left <= 0 ? 0 : static_cast<int>(left < INT_MAX ? left : INT_MAX);
}

}  // namespace

std::unique_ptr<NotificationEvent> NotificationEvent::create() {
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<NotificationEvent>(new NotificationEvent(fd));
}

NotificationEvent::~NotificationEvent() {
    close(static_cast<int>(m_handle));
}

void NotificationEvent::set() {
    const uint64_t one = 1;
    // EAGAIN means the counter is saturated: the event is signalled already.
    while (write(static_cast<int>(m_handle), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool NotificationEvent::wait(uint32_t timeoutMs) {
    const int fd = static_cast<int>(m_handle);
    const auto start = SteadyClock::now();
    for (;;) {
        uint64_t count = 0;
        // Another waiter may take the signal between poll() and read(); then wait on.
        if (read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
            return true;
        }
        const int pollMs = remainingPollMs(timeoutMs, start);
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, pollMs);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready == 0 && pollMs == 0) {
            return false;
        }
    }
}

}  // namespace platform
