// Manual- and automatic-reset events as Win32 events. The stop sequence may end a thread
// with TerminateThread while it waits on its exit event; a condition variable would keep that
// dead waiter in its own bookkeeping and hang the next signal or the destruction, a kernel
// event forgets it.
#include <windows.h>

#include <system_error>

#include "platform/event.h"

namespace platform {

Event::Event(bool manualReset, bool initiallySignaled)
    : m_handle(CreateEventA(nullptr, manualReset ? TRUE : FALSE, initiallySignaled ? TRUE : FALSE,
                            nullptr)) {
    if (m_handle == nullptr) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "CreateEventA");
    }
}

Event::~Event() {
    CloseHandle(m_handle);
}

void Event::set() {
    SetEvent(m_handle);
}

void Event::reset() {
    ResetEvent(m_handle);
}

bool Event::wait(uint32_t timeoutMs) {
    // kInfinite is INFINITE.
    return WaitForSingleObject(m_handle, timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace platform
