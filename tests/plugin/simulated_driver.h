// Opens a simulated driver library the way the plug-in does (same file, so the same
// instance) and resolves its control functions, for tests that drive an acquisition.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "cansim/control.h"

namespace testsupport {

class SimulatedDriver {
  public:
    // `fileName` as built, e.g. "PCAN_USB.so", looked for in $CDS_DRIVER_PATH.
    explicit SimulatedDriver(const std::string& fileName) {
        const char* dir = std::getenv("CDS_DRIVER_PATH");
        const std::string path = std::string(dir ? dir : ".") + "/" + fileName;
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr) {
            throw std::runtime_error("cannot load " + path + ": " + dlerror());
        }
        reset = Resolve<decltype(reset)>("cansim_reset");
        pushFrame = Resolve<decltype(pushFrame)>("cansim_push_frame");
        blockCalls = Resolve<decltype(blockCalls)>("cansim_block_calls");
        waitBlocked = Resolve<decltype(waitBlocked)>("cansim_wait_blocked");
        release = Resolve<decltype(release)>("cansim_release");
        callCount = Resolve<decltype(callCount)>("cansim_call_count");
        waitCalls = Resolve<decltype(waitCalls)>("cansim_wait_calls");
        transmitted = Resolve<decltype(transmitted)>("cansim_transmitted");
        reset();
    }
    ~SimulatedDriver() {
        reset();
        dlclose(m_handle);
    }
    SimulatedDriver(const SimulatedDriver&) = delete;
    SimulatedDriver& operator=(const SimulatedDriver&) = delete;

    void (*reset)();
    int (*pushFrame)(const CansimFrame*);
    int (*blockCalls)(const char*, uint32_t);
    int (*waitBlocked)(const char*, uint32_t);
    int (*release)(const char*);
    uint64_t (*callCount)(const char*);
    int (*waitCalls)(const char*, uint64_t, uint32_t);
    uint32_t (*transmitted)(CansimTransmit*, uint32_t);

  private:
    template <typename Fn>
    Fn Resolve(const char* name) {
        void* symbol = dlsym(m_handle, name);
        if (symbol == nullptr) {
            throw std::runtime_error(std::string("missing ") + name);
        }
        return reinterpret_cast<Fn>(symbol);
    }
    void* m_handle;
};

}  // namespace testsupport
