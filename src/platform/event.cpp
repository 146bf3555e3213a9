// Manual- and automatic-reset events on a mutex and a condition variable; nothing here
// depends on the operating system.
#include "platform/event.h"

#include <chrono>

#include "platform/wait.h"

namespace platform {

Event::Event(bool manualReset, bool initiallySignaled)
    : m_manualReset(manualReset), m_signaled(initiallySignaled) {}

void Event::set() {
    std::lock_guard lock(m_mutex);
    m_signaled = true;
    // One waiter suffices for an automatic-reset event: the first to wake resets it.
    if (m_manualReset) {
        m_cv.notify_all();
    } else {
        m_cv.notify_one();
    }
}

void Event::reset() {
    std::lock_guard lock(m_mutex);
    m_signaled = false;
}

bool Event::wait(uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    const auto signaled = [this] { return m_signaled; };
    if (timeoutMs == kInfinite) {
        m_cv.wait(lock, signaled);
    } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), signaled)) {
        return false;
    }
    if (!m_manualReset) {
        m_signaled = false;
    }
    return true;
}

}  // namespace platform
