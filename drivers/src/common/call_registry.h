// What tests see of and do to the driver calls of one simulated library: how often each
// function was entered, statuses injected into coming calls, calls made to hang until
// released, and the log of completed calls with their arguments.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "cansim/control.h"

namespace cansim {

struct FunctionInfo {
    const char* name;
    // Read calls that a receive thread polls without pause: logged only when they
    // return something other than success or "queue empty".
    bool polled;
};

// The arguments a driver call leaves in the log (see CansimCall in control.h).
struct CallArgs {
    int64_t values[CANSIM_MAX_CALL_ARGS] = {};
    uint32_t count = 0;

    void add(int64_t value) {
        if (count < CANSIM_MAX_CALL_ARGS) {
            values[count++] = value;
        }
    }
};

// The statuses a library family can return, and the "queue empty" status of its polled
// reads.
struct StatusDomain {
    int32_t min;
    int32_t max;
    int32_t empty;
};

class CallRegistry {
  public:
    static constexpr std::size_t kLogCapacity = 4096;

    CallRegistry(std::span<const FunctionInfo> functions, StatusDomain statuses);
    // Lets blocked callers go and waits briefly for them to leave, so that unloading the
    // library does not pull the code from under a waiting thread.
    ~CallRegistry();
    CallRegistry(const CallRegistry&) = delete;
    CallRegistry& operator=(const CallRegistry&) = delete;

    // Index of a function name, -1 when this library has no such function.
    int find(const char* name) const;

    // Driver side. enter() counts the call, waits while a block holds it, and returns the
    // status injected into it, if any. complete() logs the finished call.
    std::optional<int32_t> enter(int function);
    void complete(int function, int32_t status, const CallArgs& args);

    // Control side; the int results are CANSIM_OK or CANSIM_E_*.
    int inject(const char* name, int32_t status, uint32_t calls);
    int block(const char* name, uint32_t calls);
    int waitBlocked(const char* name, uint32_t timeoutMs);
    int release(const char* name);
    uint64_t count(const char* name) const;
    int waitCalls(const char* name, uint64_t count, uint32_t timeoutMs);
    uint32_t copyLog(CansimCall* out, uint32_t capacity) const;
    // Forgets counts, injections and the log; releases every block.
    void reset();

  private:
    struct PerFunction {
        uint64_t entered = 0;
        uint32_t injectCalls = 0;
        int32_t injectStatus = 0;
        uint32_t blockCalls = 0;
        uint32_t waiting = 0;
        uint64_t releases = 0;
    };

    static void consume(uint32_t& calls) {
        if (calls != CANSIM_ALL_CALLS) {
            --calls;
        }
    }
    void releaseLocked(PerFunction& state);

    std::span<const FunctionInfo> m_functions;
    const StatusDomain m_statuses;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<PerFunction> m_state;
    std::vector<CansimCall> m_log;
};

}  // namespace cansim
