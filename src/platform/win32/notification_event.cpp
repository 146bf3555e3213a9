// The notification event as a Win32 automatic-reset event: a driver library signals the
// HANDLE with SetEvent, with no link to this layer.
#include <windows.h>

#include "platform/event.h"

namespace platform {

std::unique_ptr<NotificationEvent> NotificationEvent::create() {
    HANDLE handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (handle == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<NotificationEvent>(
        new NotificationEvent(reinterpret_cast<intptr_t>(handle)));
}

NotificationEvent::~NotificationEvent() {
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

void NotificationEvent::set() {
    SetEvent(reinterpret_cast<HANDLE>(m_handle));
}

bool NotificationEvent::wait(uint32_t timeoutMs) {
    return WaitForSingleObject(reinterpret_cast<HANDLE>(m_handle), timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace platform
