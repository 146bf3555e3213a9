// The simulated libraries' operating-system services on Windows.
#include <windows.h>

#include <atomic>

#include "common/os_services.h"

namespace {

std::atomic<bool> s_processEnding{false};

}  // namespace

// Runs before the C runtime's teardown of the library's objects. A detach with `reserved` set
// means the process ends rather than the library being unloaded.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        s_processEnding.store(true);
    }
    return TRUE;
}

namespace cansim::os {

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

void keepLibraryLoaded() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&keepLibraryLoaded), &module);
}

bool processIsEnding() {
    return s_processEnding.load();
}

}  // namespace cansim::os
