// Manual- and automatic-reset events on a mutex and a condition variable. POSIX cannot kill a
// thread, so no waiter ever leaves the mutex or the condition variable half-used.
#include "platform/event.h"

#include <chrono>

#include "platform/wait.h"

namespace platform {

Event::Event(bool manualReset, bool initiallySignaled)
    : m_manualReset(manualReset), m_signaled(initiallySignaled) {}

Event::~Event() = default;

void Event::set() {
    std::lock_guard lock(m_mutex);
    m_signaled.store(true, std::memory_order_release);
    // One waiter suffices for an automatic-reset event: the first to wake resets it.
    if (m_manualReset) {
        m_cv.notify_all();
    } else {
        m_cv.notify_one();
    }
}

void Event::reset() {
    std::lock_guard lock(m_mutex);
    m_signaled.store(false, std::memory_order_release);
}

bool Event::takeSignal() {
    if (m_manualReset) {
        return m_signaled.load(std::memory_order_acquire);
    }
    bool bExpected = true;
    return m_signaled.compare_exchange_strong(bExpected, false, std::memory_order_acq_rel);
}

bool Event::wait(uint32_t timeoutMs) {
    // A zero wait is how the acquisition threads poll their exit event on every turn: it
    // takes no lock. The state only changes under the mutex (or by a zero wait taking an
    // automatic-reset signal), so a blocked waiter never misses a set.
    if (timeoutMs == 0) {
        return takeSignal();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_mutex);
    while (!takeSignal()) {
        if (timeoutMs == kInfinite) {
            m_cv.wait(lock);
        } else if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            return takeSignal();
        }
    }
    return true;
}

}  // namespace platform
