// Runs one exported driver call under the eyes of the call registry: counts it, lets a
// block hold it, replaces it by an injected status, and logs it with its arguments.
#pragma once

#include <optional>

#include "common/sim_library.h"

namespace cansim {

// `body(CallArgs&)` does the call's work, records its arguments and returns its status.
// No exception may cross into the caller, which is C: an allocation failure inside
// becomes `failure`.
template <class Status, class Body>
Status tracedCall(int function, Status failure, Body&& body) {
    try {
        CallRegistry& calls = runtime().calls();
        if (const std::optional<int32_t> injected = calls.enter(function)) {
            calls.complete(function, *injected, CallArgs{});
            return static_cast<Status>(*injected);
        }
        CallArgs args;
        const Status status = body(args);
        calls.complete(function, static_cast<int32_t>(status), args);
        return status;
    } catch (...) {
        return failure;
    }
}

}  // namespace cansim
