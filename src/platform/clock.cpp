// Selection of the clock in force: the system clock, or one a test installed.
#include "platform/clock.h"

#include <atomic>

#include "platform/system_clock.h"

namespace platform {

namespace {
std::atomic<Clock*> g_installed{nullptr};
}  // namespace

Clock& clock() {
    // Pairs with the release store in setClock(): the installed clock is fully built.
    Clock* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : systemClock();
}

void setClock(Clock* replacement) {
    g_installed.store(replacement, std::memory_order_release);
}

}  // namespace platform
