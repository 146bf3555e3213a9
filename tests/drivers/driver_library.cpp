// Loading simulated driver libraries for the drivers' tests.
#include "driver_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace cansimtest {

std::string driverDir() {
    const char* path = std::getenv("CDS_DRIVER_PATH");
    if (path == nullptr) {
        return {};
    }
    const std::string list = path;
    return list.substr(0, list.find(':'));
}

std::string variantDir(const std::string& variant) {
    return driverDir() + "/variants/" + variant;
}

bool copyDriver(const std::string& file, const std::string& toDir) {
    std::error_code error;
    std::filesystem::copy_file(driverDir() + "/" + file, toDir + "/" + file,
                               std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

LoadedDriver::LoadedDriver(const std::string& file, const std::string& dir)
    : m_path(dir + "/" + file) {
    m_handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* reason = dlerror();
        m_error = reason != nullptr ? reason : "dlopen failed";
        return;
    }
    m_bound = m_control.bind([this](const char* name) { return dlsym(m_handle, name); });
    if (!m_bound) {
        m_error = m_path + " lacks a cansim_ control function";
    }
}

LoadedDriver::~LoadedDriver() {
    if (m_handle != nullptr) {
        dlclose(m_handle);
    }
}

void* LoadedDriver::symbol(const char* name) const {
    return m_handle != nullptr ? dlsym(m_handle, name) : nullptr;
}

}  // namespace cansimtest
