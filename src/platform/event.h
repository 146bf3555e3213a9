// Win32-style events (manual or automatic reset) and the notification event that a
// separately loaded driver library can signal.
#pragma once

#include <cstdint>
#include <memory>
#ifndef _WIN32
#include <atomic>
#include <condition_variable>
#include <mutex>
#endif

#include "platform/wait.h"

namespace platform {

class Event {
  public:
    // Throws std::system_error when the system refuses a new event.
    Event(bool manualReset, bool initiallySignaled);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // True when the event was signalled within the time-out. An automatic-reset event
    // is reset by the wait that sees it.
    bool wait(uint32_t timeoutMs);

  private:
#ifdef _WIN32
    // A Win32 event keeps no state in this process: a thread terminated while waiting on it
    // leaves nothing locked or counted for the next caller.
    void* m_handle;
#else
    // True when signalled; an automatic-reset event is reset by the call that sees it.
    bool takeSignal();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    const bool m_manualReset;
    // Written under m_mutex (so condition waits see every change), read without it by zero
    // waits.
    std::atomic<bool> m_signaled;
#endif
};

// An automatic-reset event whose native handle can be handed to another library, which
// signals it without linking against this layer. On POSIX the handle is an eventfd
// descriptor: the signaller writes an 8-byte 1 to it.
class NotificationEvent {
  public:
    // Returns null when the system refuses a new event.
    static std::unique_ptr<NotificationEvent> create();
    ~NotificationEvent();
    NotificationEvent(const NotificationEvent&) = delete;
    NotificationEvent& operator=(const NotificationEvent&) = delete;

    intptr_t nativeHandle() const { return m_handle; }
    void set();
    bool wait(uint32_t timeoutMs);

  private:
    explicit NotificationEvent(intptr_t handle) : m_handle(handle) {}
    intptr_t m_handle;
};

}  // namespace platform
