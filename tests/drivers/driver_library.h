// Loads a simulated driver library the way the plug-in does (by file name, from the
// directory in CDS_DRIVER_PATH) and binds its control functions, for the drivers' tests.
#pragma once

#include <string>

#include "cansim/control_client.h"

namespace cansimtest {

// The first directory of CDS_DRIVER_PATH (the test environment sets it to the driver
// output directory); empty when unset.
std::string driverDir();
// driverDir() + "/variants/" + variant
std::string variantDir(const std::string& variant);

// Copies `file` from driverDir() into `toDir`, so that loading the copy gives a fresh
// instance (new state, CANSIM_CONFIG read anew) whatever else has the original loaded.
// Returns false when the copy fails.
bool copyDriver(const std::string& file, const std::string& toDir);

class LoadedDriver {
  public:
    // `file` is a file name ("vcndrvms.so") found in `dir`, by default driverDir().
    explicit LoadedDriver(const std::string& file, const std::string& dir = driverDir());
    ~LoadedDriver();
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;

    // False when the file did not load or lacks a control function; error() says why.
    bool ok() const { return m_handle != nullptr && m_bound; }
    const std::string& error() const { return m_error; }
    const std::string& path() const { return m_path; }

    void* symbol(const char* name) const;
    template <class Fn>
    Fn function(const char* name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }
    const cansim::Control& control() const { return m_control; }

  private:
    std::string m_path;
    std::string m_error;
    void* m_handle = nullptr;
    bool m_bound = false;
    cansim::Control m_control;
};

}  // namespace cansimtest
