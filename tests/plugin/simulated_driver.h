// Opens a simulated driver library the way the plug-in does (the same file, so the same
// instance) and binds its control functions, for tests that drive an acquisition.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "cansim/control_client.h"
#include "native_library.h"

namespace testsupport {

class SimulatedDriver {
  public:
    // `fileName` as built, e.g. "PCAN_USB.so", looked for in $CDS_DRIVER_PATH.
    explicit SimulatedDriver(const std::string& fileName) {
        const char* pszDir = std::getenv("CDS_DRIVER_PATH");
        const std::string path =
            std::string(pszDir != nullptr ? pszDir : ".") + "/" + nativeFileName(fileName);
        std::string error;
        m_handle = openNativeLibrary(path, error);
        if (m_handle == nullptr) {
            throw std::runtime_error("cannot load " + path + ": " + error);
        }
        if (!m_control.bind(
                [this](const char* name) { return findNativeSymbol(m_handle, name); })) {
            closeNativeLibrary(m_handle);
            throw std::runtime_error(path + " lacks control functions");
        }
        m_control.reset();
    }
    ~SimulatedDriver() {
        m_control.reset();
        closeNativeLibrary(m_handle);
    }
    SimulatedDriver(const SimulatedDriver&) = delete;
    SimulatedDriver& operator=(const SimulatedDriver&) = delete;

    const cansim::Control* operator->() const { return &m_control; }

  private:
    void* m_handle;
    cansim::Control m_control;
};

}  // namespace testsupport
