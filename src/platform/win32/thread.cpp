// Win32 threads behind platform::Thread. The thread procedure gets its own reference to the
// shared state, so a handle closed early never leaves the thread with freed memory.
//
// terminate() is TerminateThread: the thread stops where it stands and none of its
// references is ever dropped. What it shared (the worker, the queue, the driver library)
// therefore stays allocated and loaded for the rest of the process: a leak, never a use
// after free. A lock the thread held stays held; the stop sequence only gets here after the
// thread ignored its exit event and the run flag for two seconds.
#include <windows.h>

#include "platform/thread.h"
#include "platform/thread_injection.h"
#include "platform/wait.h"

namespace platform {

struct Thread::State {
    ThreadProc proc = nullptr;
    void* arg = nullptr;
    HANDLE handle = nullptr;
};

namespace {

DWORD WINAPI runThread(LPVOID parameter) {
    const std::shared_ptr<Thread::State> state(
        std::move(*static_cast<std::shared_ptr<Thread::State>*>(parameter)));
    delete static_cast<std::shared_ptr<Thread::State>*>(parameter);
    return state->proc(state->arg);
}

int win32Priority(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::Lowest:
            return THREAD_PRIORITY_LOWEST;
        case ThreadPriority::BelowNormal:
            return THREAD_PRIORITY_BELOW_NORMAL;
        case ThreadPriority::AboveNormal:
            return THREAD_PRIORITY_ABOVE_NORMAL;
        case ThreadPriority::Highest:
            return THREAD_PRIORITY_HIGHEST;
        case ThreadPriority::Normal:
            break;
    }
    return THREAD_PRIORITY_NORMAL;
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
    // Always created suspended: the handle must be stored before the thread can end.
    auto* reference = new std::shared_ptr<State>(state);
    state->handle = CreateThread(nullptr, 0, &runThread, reference, CREATE_SUSPENDED, nullptr);
    if (state->handle == nullptr) {
        delete reference;
        return nullptr;
    }
    std::unique_ptr<Thread> thread(new Thread(std::move(state)));
    if (!startSuspended) {
        thread->resume();
    }
    return thread;
}

Thread::~Thread() {
    CloseHandle(m_state->handle);
}

bool Thread::resume() {
    // A terminated thread keeps the suspension it had; it is not resumable any more.
    if (WaitForSingleObject(m_state->handle, 0) == WAIT_OBJECT_0) {
        return false;
    }
    const DWORD previous = ResumeThread(m_state->handle);
    return previous != static_cast<DWORD>(-1) && previous > 0;
}

bool Thread::setPriority(ThreadPriority priority) {
    return SetThreadPriority(m_state->handle, win32Priority(priority)) != 0;
}

WaitResult Thread::wait(uint32_t timeoutMs) {
    const DWORD result = WaitForSingleObject(m_state->handle, timeoutMs);
    return result == WAIT_OBJECT_0 ? WaitResult::Signaled : WaitResult::TimedOut;
}

uint32_t Thread::exitCode() const {
    DWORD code = 0;
    return GetExitCodeThread(m_state->handle, &code) != 0 ? code : kStillActive;
}

void Thread::terminate(uint32_t exitCode) {
    if (WaitForSingleObject(m_state->handle, 0) == WAIT_OBJECT_0) {
        return;
    }
    TerminateThread(m_state->handle, exitCode);
    // TerminateThread returns before the thread has gone; the exit code is final after.
    WaitForSingleObject(m_state->handle, INFINITE);
}

}  // namespace platform
