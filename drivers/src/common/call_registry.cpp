// Call counting, status injection, blocking and the call log of one simulated library.
#include "common/call_registry.h"

#include <chrono>
#include <cstring>

namespace cansim {

CallRegistry::CallRegistry(std::span<const FunctionInfo> functions, StatusDomain statuses)
    : m_functions(functions), m_statuses(statuses), m_state(functions.size()) {
    m_log.reserve(kLogCapacity);
}

CallRegistry::~CallRegistry() {
    std::unique_lock lock(m_mutex);
    for (PerFunction& state : m_state) {
        releaseLocked(state);
    }
    m_changed.notify_all();
    // A released caller only has to reacquire the mutex and return; one second is far
    // more than that takes.
    m_changed.wait_for(lock, std::chrono::seconds(1), [&] {
        for (const PerFunction& state : m_state) {
            if (state.waiting != 0) {
                return false;
            }
        }
        return true;
    });
}

int CallRegistry::find(const char* name) const {
    if (name == nullptr) {
        return -1;
    }
    for (std::size_t i = 0; i < m_functions.size(); ++i) {
        if (std::strcmp(m_functions[i].name, name) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<int32_t> CallRegistry::enter(int function) {
    std::unique_lock lock(m_mutex);
    PerFunction& state = m_state[function];
    ++state.entered;
    if (state.blockCalls != 0) {
        consume(state.blockCalls);
        const uint64_t releasesSeen = state.releases;
        ++state.waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return state.releases != releasesSeen; });
        --state.waiting;
    }
    m_changed.notify_all();
    if (state.injectCalls == 0) {
        return std::nullopt;
    }
    consume(state.injectCalls);
    return state.injectStatus;
}

void CallRegistry::complete(int function, int32_t status, const CallArgs& args) {
    // Locked from the first read: a caller the plug-in gave up on may get here while the
    // library unloads, and the destructor's lock then orders its end after this call.
    std::lock_guard lock(m_mutex);
    if (m_functions[function].polled && (status == 0 || status == m_statuses.empty)) {
        return;
    }
    if (m_log.size() >= kLogCapacity) {
        return;
    }
    CansimCall call{};
    std::strncpy(call.function, m_functions[function].name, sizeof(call.function) - 1);
    call.status = status;
    call.argCount = args.count;
    std::memcpy(call.args, args.values, sizeof(call.args));
    m_log.push_back(call);
}

int CallRegistry::inject(const char* name, int32_t status, uint32_t calls) {
    const int function = find(name);
    if (function < 0) {
        return CANSIM_E_UNKNOWN_FUNCTION;
    }
    if (status < m_statuses.min || status > m_statuses.max) {
        return CANSIM_E_INVALID_ARGUMENT;
    }
    std::lock_guard lock(m_mutex);
    m_state[function].injectStatus = status;
    m_state[function].injectCalls = calls;
    return CANSIM_OK;
}

int CallRegistry::block(const char* name, uint32_t calls) {
    const int function = find(name);
    if (function < 0) {
        return CANSIM_E_UNKNOWN_FUNCTION;
    }
    std::lock_guard lock(m_mutex);
    m_state[function].blockCalls = calls;
    return CANSIM_OK;
}

int CallRegistry::waitBlocked(const char* name, uint32_t timeoutMs) {
    const int function = find(name);
    if (function < 0) {
        return CANSIM_E_UNKNOWN_FUNCTION;
    }
    std::unique_lock lock(m_mutex);
    const PerFunction& state = m_state[function];
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return state.waiting != 0; })
               ? 1
               : 0;
}

int CallRegistry::release(const char* name) {
    const int function = find(name);
    if (function < 0) {
        return CANSIM_E_UNKNOWN_FUNCTION;
    }
    std::lock_guard lock(m_mutex);
    releaseLocked(m_state[function]);
    m_changed.notify_all();
    return CANSIM_OK;
}

void CallRegistry::releaseLocked(PerFunction& state) {
    state.blockCalls = 0;
    ++state.releases;
}

uint64_t CallRegistry::count(const char* name) const {
    const int function = find(name);
    if (function < 0) {
        return 0;
    }
    std::lock_guard lock(m_mutex);
    return m_state[function].entered;
}

int CallRegistry::waitCalls(const char* name, uint64_t count, uint32_t timeoutMs) {
    const int function = find(name);
    if (function < 0) {
        return CANSIM_E_UNKNOWN_FUNCTION;
    }
    std::unique_lock lock(m_mutex);
    const PerFunction& state = m_state[function];
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return state.entered >= count; })
               ? 1
               : 0;
}

uint32_t CallRegistry::copyLog(CansimCall* out, uint32_t capacity) const {
    std::lock_guard lock(m_mutex);
    const auto total = static_cast<uint32_t>(m_log.size());
    if (out != nullptr) {
        for (uint32_t i = 0; i < total && i < capacity; ++i) {
            out[i] = m_log[i];
        }
    }
    return total;
}

void CallRegistry::reset() {
    std::lock_guard lock(m_mutex);
    for (PerFunction& state : m_state) {
        releaseLocked(state);
        state.entered = 0;
        state.injectCalls = 0;
        state.injectStatus = 0;
    }
    m_log.clear();
    m_changed.notify_all();
}

}  // namespace cansim
