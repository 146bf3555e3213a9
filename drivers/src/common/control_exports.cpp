// The cansim_ control functions, the same in every simulated library; each forwards to
// the library family behind runtime() and library().
#include <string>

#include "cansim/control.h"
#include "common/export.h"
#include "common/sim_library.h"
#include "traffic/sim_config.h"
#include "traffic/traffic_source.h"

using cansim::library;
using cansim::runtime;

CANSIM_EXPORT void cansim_reset(void) {
    runtime().calls().reset();
    runtime().clock().setOffsetNs(0);
    library().reset();
}

CANSIM_EXPORT int cansim_load_config(const char* path) {
    if (path == nullptr) {
        return cansim::applyEnvironmentConfig(runtime(), library());
    }
    return cansim::applyConfigFile(runtime(), library(), path);
}

CANSIM_EXPORT int cansim_configure(const char* text) {
    if (text == nullptr) {
        return CANSIM_E_INVALID_ARGUMENT;
    }
    cansim::SimConfig config;
    std::string error;
    if (!cansim::parseConfig(text, ".", config, error)) {
        runtime().reportConfigError("configuration " + error);
        return CANSIM_E_CONFIG;
    }
    library().apply(config);
    return CANSIM_OK;
}

CANSIM_EXPORT size_t cansim_last_error(char* buffer, size_t size) {
    return cansim::copyText(runtime().lastError(), buffer, size);
}

CANSIM_EXPORT const char* cansim_library_name(void) {
    return runtime().libraryName().c_str();
}

CANSIM_EXPORT int cansim_set_channels(const CansimChannel* channels, uint32_t count) {
    if (channels == nullptr && count != 0) {
        return CANSIM_E_INVALID_ARGUMENT;
    }
    return library().setChannels({channels, count});
}

CANSIM_EXPORT int cansim_set_permission(uint32_t mask) {
    return library().setPermission(mask);
}

CANSIM_EXPORT int cansim_push_frame(const CansimFrame* frame) {
    if (frame == nullptr) {
        return CANSIM_E_INVALID_ARGUMENT;
    }
    return library().pushFrame(*frame);
}

CANSIM_EXPORT int cansim_push_chip_state(uint32_t channel, uint8_t busStatus, uint8_t timeMode,
                                         uint64_t time) {
    return library().pushChipState(channel, busStatus, timeMode, time);
}

CANSIM_EXPORT int cansim_bus_off(uint32_t channel) {
    return library().busOff(channel);
}

CANSIM_EXPORT int cansim_push_status(uint32_t channel, uint8_t errorCode) {
    return library().pushStatus(channel, errorCode);
}

CANSIM_EXPORT int cansim_push_error_frame(uint32_t channel) {
    return library().pushErrorFrame(channel);
}

CANSIM_EXPORT int cansim_set_stamp_start(uint32_t ticks) {
    return library().setStampStart(ticks);
}

CANSIM_EXPORT uint32_t cansim_queue_level(void) {
    return library().queueLevel();
}

CANSIM_EXPORT int cansim_inject_status(const char* function, int32_t status, uint32_t calls) {
    return runtime().calls().inject(function, status, calls);
}

CANSIM_EXPORT int cansim_block_calls(const char* function, uint32_t calls) {
    return runtime().calls().block(function, calls);
}

CANSIM_EXPORT int cansim_wait_blocked(const char* function, uint32_t timeoutMs) {
    return runtime().calls().waitBlocked(function, timeoutMs);
}

CANSIM_EXPORT int cansim_release(const char* function) {
    return runtime().calls().release(function);
}

CANSIM_EXPORT uint32_t cansim_transmitted(CansimTransmit* out, uint32_t capacity) {
    return library().transmitted(out, capacity);
}

CANSIM_EXPORT uint32_t cansim_calls(CansimCall* out, uint32_t capacity) {
    return runtime().calls().copyLog(out, capacity);
}

CANSIM_EXPORT uint64_t cansim_call_count(const char* function) {
    return runtime().calls().count(function);
}

CANSIM_EXPORT int cansim_wait_calls(const char* function, uint64_t count, uint32_t timeoutMs) {
    return runtime().calls().waitCalls(function, count, timeoutMs);
}

CANSIM_EXPORT size_t cansim_app_name(char* buffer, size_t size) {
    return cansim::copyText(library().appName(), buffer, size);
}

CANSIM_EXPORT void cansim_stats(CansimStats* out) {
    if (out != nullptr) {
        *out = CansimStats{};
        library().stats(*out);
    }
}

CANSIM_EXPORT uint64_t cansim_clock_ns(void) {
    return runtime().clock().nowNs();
}

CANSIM_EXPORT void cansim_set_clock_offset_ns(int64_t offset) {
    runtime().clock().setOffsetNs(offset);
}

CANSIM_EXPORT int cansim_set_flow_window(uint32_t frames) {
    library().traffic().setFlowWindow(frames);
    return CANSIM_OK;
}

CANSIM_EXPORT void cansim_flow_ack(uint64_t offsetNs) {
    library().traffic().acknowledge(offsetNs);
}

CANSIM_EXPORT void cansim_flow(CansimFlow* out) {
    if (out != nullptr) {
        *out = CansimFlow{};
        library().traffic().flow(*out);
    }
}
