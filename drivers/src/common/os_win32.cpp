// The simulated libraries' operating-system services on Windows.
#include <windows.h>

#include "common/os_services.h"

namespace cansim::os {

namespace {

// Any object inside this library: its address names the module that holds it.
const char kAnchor = 0;

}  // namespace

std::string ownLibraryName() {
    HMODULE module = nullptr;
    char path[MAX_PATH + 1] = {};
    const DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (GetModuleHandleExA(flags, &kAnchor, &module) == 0) {
        return "cansim";
    }
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return "cansim";
    }
    std::string name(path, length);
    const std::size_t separator = name.find_last_of("\\/");
    if (separator != std::string::npos) {
        name.erase(0, separator + 1);
    }
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

uint64_t monotonicNs() {
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    const uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
    const uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
    // Split so the product never overflows 64 bits.
    return ticks / perSecond * 1000000000u + ticks % perSecond * 1000000000u / perSecond;
}

intptr_t duplicateNotification(intptr_t handle) {
    HANDLE own = nullptr;
    // Only an event accepts being waited on without side effects and being set; a handle of
    // any other kind is refused here rather than signalled later.
    if (handle == 0 || handle == kNoNotification ||
        DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(handle), GetCurrentProcess(),
                        &own, EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, 0) == 0) {
        return kNoNotification;
    }
    return reinterpret_cast<intptr_t>(own);
}

bool signalNotification(intptr_t handle) {
    return SetEvent(reinterpret_cast<HANDLE>(handle)) != 0;
}

void closeNotification(intptr_t handle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace cansim::os
