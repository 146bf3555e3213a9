// The few operating-system services a simulated driver library needs, one implementation
// per platform (os_posix.cpp, os_win32.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace cansim::os {

// Nanoseconds on the clock the plug-in's performance counter reads (CLOCK_MONOTONIC on
// POSIX, QueryPerformanceCounter on Windows), so stamps and counter readings compare.
uint64_t monotonicNs();

// The caller's notification handle (an eventfd on POSIX, an event HANDLE on Windows).
// Duplicating gives the library its own copy, since the caller may close its handle while
// a port still signals; kNoNotification when `handle` is not a usable notification.
constexpr intptr_t kNoNotification = -1;
intptr_t duplicateNotification(intptr_t handle);
// True when the signal was delivered (a saturated eventfd counter reads as not delivered,
// though the handle stays signalled).
bool signalNotification(intptr_t handle);
void closeNotification(intptr_t handle);

// Keeps the library holding this code loaded for the rest of the process, before it starts a
// thread. Windows cannot wait for a library's thread while it unloads the library (the
// thread's end needs the loader's lock the unloading holds); POSIX unloads and joins as usual,
// so there it does nothing.
void keepLibraryLoaded();

// True once the process has begun to end: on Windows the library is then detached after the
// system killed every other thread, perhaps inside a wait or a lock. Always false on POSIX.
bool processIsEnding();

}  // namespace cansim::os
