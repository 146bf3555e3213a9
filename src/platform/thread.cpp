// Thread-creation failures that tests inject, written once for every platform.
#include <atomic>

#include "platform/thread.h"
#include "platform/thread_injection.h"

namespace platform {

namespace {
std::atomic<int> g_failuresToInject{0};
}  // namespace

namespace testing {
void failNextThreadCreations(int count) {
    g_failuresToInject.store(count, std::memory_order_relaxed);
}
}  // namespace testing

bool os::consumeInjectedThreadFailure() {
    int remaining = g_failuresToInject.load(std::memory_order_relaxed);
    while (remaining > 0) {
        if (g_failuresToInject.compare_exchange_weak(remaining, remaining - 1,
                                                     std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

}  // namespace platform
