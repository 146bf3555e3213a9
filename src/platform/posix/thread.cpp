// POSIX threads behind platform::Thread. A thread cannot be killed safely here, so
// "terminating" one abandons it: it runs on, detached, to its own end, and the state it
// shares with its handle stays alive through shared ownership until both are done.
#include "platform/thread.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/thread_injection.h"
#include "platform/wait.h"

namespace platform {

struct Thread::State {
    ThreadProc proc = nullptr;
    void* arg = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;   // the suspension gate is open
    bool cancelled = false;  // terminated before it ever ran: proc is never called
    bool ended = false;      // finished or abandoned: waits are satisfied
    bool finished = false;   // proc has returned (or was cancelled)
    uint32_t exitCode = kStillActive;
    ThreadPriority priority = ThreadPriority::Normal;
    std::thread thread;  // touched only by the owner of the handle
};

namespace {

void runThread(const std::shared_ptr<Thread::State>& state) {
    bool run = false;
    {
        std::unique_lock lock(state->mutex);
        state->changed.wait(lock, [&] { return state->released; });
        run = !state->cancelled;
    }
    // The procedure runs outside the lock: waits and exit-code queries stay answerable.
    const uint32_t code = run ? state->proc(state->arg) : 0;
    std::lock_guard lock(state->mutex);
    state->finished = true;
    if (!state->ended) {
        state->ended = true;
        state->exitCode = code;
    }
    state->changed.notify_all();
}

}  // namespace

Thread::Thread(std::shared_ptr<State> state) : m_state(std::move(state)) {}

std::unique_ptr<Thread> Thread::create(ThreadProc proc, void* arg, bool startSuspended) {
    if (proc == nullptr || os::consumeInjectedThreadFailure()) {
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->proc = proc;
    state->arg = arg;
    state->released = !startSuspended;
    try {
        // The thread holds its own reference, so the state outlives an abandoned handle.
        state->thread = std::thread([state] { runThread(state); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return std::unique_ptr<Thread>(new Thread(std::move(state)));
}

Thread::~Thread() {
    bool finished = false;
    {
        std::lock_guard lock(m_state->mutex);
        finished = m_state->finished;
    }
    if (!m_state->thread.joinable()) {
        return;
    }
    // A finished thread only has its exit left to do, so joining cannot block for long.
    if (finished) {
        m_state->thread.join();
    } else {
        m_state->thread.detach();
    }
}

bool Thread::resume() {
    std::lock_guard lock(m_state->mutex);
    if (m_state->released) {
        return false;
    }
    m_state->released = true;
    m_state->changed.notify_all();
    return true;
}

bool Thread::setPriority(ThreadPriority priority) {
    // Recorded only: every thread of the plug-in runs at normal priority, and raising a
    // priority on Linux needs privileges a desktop user does not have.
    std::lock_guard lock(m_state->mutex);
    m_state->priority = priority;
    return true;
}

WaitResult Thread::wait(uint32_t timeoutMs) {
    std::unique_lock lock(m_state->mutex);
    const auto ended = [&] { return m_state->ended; };
    if (timeoutMs == kInfinite) {
        m_state->changed.wait(lock, ended);
        return WaitResult::Signaled;
    }
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended)
               ? WaitResult::Signaled
               : WaitResult::TimedOut;
}

uint32_t Thread::exitCode() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->exitCode;
}

void Thread::terminate(uint32_t exitCode) {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->ended) {
            return;
        }
        m_state->ended = true;
        m_state->exitCode = exitCode;
        // A thread still held at its gate never runs its procedure.
        if (!m_state->released) {
            m_state->released = true;
            m_state->cancelled = true;
        }
        m_state->changed.notify_all();
    }
    if (m_state->thread.joinable()) {
        m_state->thread.detach();
    }
}

}  // namespace platform
