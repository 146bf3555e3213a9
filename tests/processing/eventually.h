// Waiting in tests for something another thread brings about. The bound only keeps a
// broken build from hanging the suite; no test relies on how long the wait takes.
#pragma once

#include <chrono>
#include <thread>

namespace proctest {

template <typename Condition>
bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace proctest
