// Threads as the plug-in sees them: created running or suspended, waited for with a
// time-out, asked for an exit code (259 while still active), and "terminated".
#pragma once

#include <cstdint>
#include <memory>

#include "platform/wait.h"

namespace platform {

using ThreadProc = uint32_t (*)(void* arg);

// The exit code a thread reports while it still runs.
constexpr uint32_t kStillActive = 259;

enum class WaitResult { Signaled, TimedOut };

enum class ThreadPriority { Lowest, BelowNormal, Normal, AboveNormal, Highest };

class Thread {
  public:
    // Returns null when the thread cannot be created.
    static std::unique_ptr<Thread> create(ThreadProc proc, void* arg, bool startSuspended);

    // Closing the handle never stops the thread; a thread still running when its handle
    // is closed goes on to its end on its own.
    ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Lets a thread created suspended begin. Returns false when it was not suspended.
    bool resume();
    bool setPriority(ThreadPriority priority);
    WaitResult wait(uint32_t timeoutMs);
    uint32_t exitCode() const;

    // POSIX has no safe way to kill a thread: the thread is abandoned (it keeps running
    // to its own end, detached) and from then on reports `exitCode` as its exit code.
    void terminate(uint32_t exitCode);

    struct State;

  private:
    explicit Thread(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

namespace testing {
// Makes the next `count` calls of Thread::create fail, as an exhausted system would.
void failNextThreadCreations(int count);
}  // namespace testing

}  // namespace platform
