// Preloaded into cds-host by the fault-injection tests: when the plug-in loads the
// simulated driver named by CDS_FAULT (this file wraps dlopen), and once that driver has
// seen a number of calls of one function, it applies one fault through the driver's
// control functions. With 0 calls the fault is in place before dlopen returns, so the
// plug-in's very first calls meet it.
//
// CDS_FAULT="<driver file name>|<function to count>|<calls>|<fault>" where <fault> is
//   block:<function>              every later call of <function> hangs
//   status:<function>:<status>    every later call of <function> returns <status>
//   bus-off                       a bus-off on channel 0
//   status-record:<code>          PCAN: a status record with that error code
//   remote:<id>                   PCAN: a remote record with that identifier, data all 0xFF
//   error-frame:<channel>         Vector: an error frame on that channel
//   stamp-start:<ticks>           Vector: ports' time stamp counts start there
//   signal:<number>               the process gets that signal
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cansim/control.h"

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

template <typename Function>
Function symbol(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

void fail(const std::string& why) {
    std::fprintf(stderr, "fault_preload: %s\n", why.c_str());
    std::_Exit(99);
}

void applyFault(void* library, const std::vector<std::string>& fault) {
    const std::string& kind = fault.at(0);
    int result = CANSIM_OK;
    if (kind == "block" && fault.size() == 2) {
        result = symbol<int (*)(const char*, uint32_t)>(library, "cansim_block_calls")(
            fault[1].c_str(), CANSIM_ALL_CALLS);
    } else if (kind == "status" && fault.size() == 3) {
        result = symbol<int (*)(const char*, int32_t, uint32_t)>(library, "cansim_inject_status")(
            fault[1].c_str(), static_cast<int32_t>(std::stol(fault[2], nullptr, 0)),
            CANSIM_ALL_CALLS);
    } else if (kind == "bus-off") {
        result = symbol<int (*)(uint32_t)>(library, "cansim_bus_off")(0);
    } else if (kind == "status-record" && fault.size() == 2) {
        result = symbol<int (*)(uint32_t, uint8_t)>(library, "cansim_push_status")(
            0, static_cast<uint8_t>(std::stoul(fault[1], nullptr, 0)));
    } else if (kind == "remote" && fault.size() == 2) {
        CansimFrame frame{};
        frame.id = static_cast<uint32_t>(std::stoul(fault[1], nullptr, 0));
        frame.dlc = 8;
        frame.flags = 0x01;
        std::fill(std::begin(frame.data), std::end(frame.data), 0xFF);
        result = symbol<int (*)(const CansimFrame*)>(library, "cansim_push_frame")(&frame);
    } else if (kind == "error-frame" && fault.size() == 2) {
        result = symbol<int (*)(uint32_t)>(
            library, "cansim_push_error_frame")(static_cast<uint32_t>(std::stoul(fault[1])));
    } else if (kind == "stamp-start" && fault.size() == 2) {
        result = symbol<int (*)(uint32_t)>(library, "cansim_set_stamp_start")(
            static_cast<uint32_t>(std::stoul(fault[1], nullptr, 0)));
    } else if (kind == "signal" && fault.size() == 2) {
        ::kill(::getpid(), std::stoi(fault[1]));
    } else {
        fail("unknown fault " + kind);
    }
    if (result != CANSIM_OK) {
        fail("the driver refused the fault " + kind);
    }
}

void injectWhenDue(void* library, const std::vector<std::string> spec) {
    const auto waitCalls =
        symbol<int (*)(const char*, uint64_t, uint32_t)>(library, "cansim_wait_calls");
    if (waitCalls == nullptr || waitCalls(spec[1].c_str(), std::stoull(spec[2]), 30000) != 1) {
        fail("the driver never saw " + spec[2] + " calls of " + spec[1]);
    }
    applyFault(library, split(spec[3], ':'));
}

std::string fileName(const char* path) {
    const std::string text = path != nullptr ? path : "";
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* path, int flags) {
    static const auto realDlopen =
        reinterpret_cast<void* (*)(const char*, int)>(dlsym(RTLD_NEXT, "dlopen"));
    void* library = realDlopen(path, flags);
    const char* text = std::getenv("CDS_FAULT");
    if (library == nullptr || text == nullptr) {
        return library;
    }
    const std::vector<std::string> spec = split(text, '|');
    if (spec.size() != 4) {
        fail("CDS_FAULT needs four fields separated by '|'");
    }
    static std::atomic<bool> applied{false};
    if (fileName(path) != spec[0] || applied.exchange(true)) {
        return library;
    }
    // Held for the rest of the process, so the driver outlives every fault.
    void* held = realDlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (std::stoull(spec[2]) == 0) {
        applyFault(held, split(spec[3], ':'));
    } else {
        std::thread(injectWhenDue, held, spec).detach();
    }
    return library;
}
