// Binds the control functions of one loaded simulated driver library, for C++ tests and
// the reference host. The library is loaded as the plug-in loads it; `resolve` maps a name
// to its address in that library (dlsym, or the platform's DynamicLibrary::symbol).
//
//   cansim::Control control;
//   void* handle = dlopen(path, RTLD_NOW);
//   if (!control.bind([&](const char* name) { return dlsym(handle, name); })) ...
//   control.reset();
#pragma once

#include "cansim/control.h"

namespace cansim {

#define CANSIM_CONTROL_MEMBERS(X) \
    X(reset)                      \
    X(load_config)                \
    X(configure)                  \
    X(last_error)                 \
    X(library_name)               \
    X(set_channels)               \
    X(set_permission)             \
    X(push_frame)                 \
    X(push_chip_state)            \
    X(bus_off)                    \
    X(push_status)                \
    X(push_error_frame)           \
    X(set_stamp_start)            \
    X(queue_level)                \
    X(inject_status)              \
    X(block_calls)                \
    X(wait_blocked)               \
    X(release)                    \
    X(transmitted)                \
    X(calls)                      \
    X(call_count)                 \
    X(wait_calls)                 \
    X(app_name)                   \
    X(stats)                      \
    X(clock_ns)                   \
    X(set_clock_offset_ns)        \
    X(set_flow_window)            \
    X(flow_ack)                   \
    X(flow)

struct Control {
#define CANSIM_DECLARE_MEMBER(name) decltype(&::cansim_##name) name = nullptr;
    CANSIM_CONTROL_MEMBERS(CANSIM_DECLARE_MEMBER)
#undef CANSIM_DECLARE_MEMBER

    // Resolves every control function; false (and nothing usable) when one is missing.
    template <class Resolve>
    bool bind(Resolve&& resolve) {
        bool complete = true;
#define CANSIM_BIND_MEMBER(name)                                       \
    name = reinterpret_cast<decltype(name)>(resolve("cansim_" #name)); \
    complete = complete && name != nullptr;
        CANSIM_CONTROL_MEMBERS(CANSIM_BIND_MEMBER)
#undef CANSIM_BIND_MEMBER
        return complete;
    }
};

#undef CANSIM_CONTROL_MEMBERS

}  // namespace cansim
