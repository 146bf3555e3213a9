// Loading simulated driver libraries for the drivers' tests.
#include "driver_library.h"

#include <cstdlib>
#include <filesystem>

#include "native_library.h"

namespace cansimtest {

namespace {

#ifdef _WIN32
constexpr char kPathListSeparator = ';';
#else
constexpr char kPathListSeparator = ':';
#endif

}  // namespace

std::string driverDir() {
    const char* path = std::getenv("CDS_DRIVER_PATH");
    if (path == nullptr) {
        return {};
    }
    const std::string list = path;
    return list.substr(0, list.find(kPathListSeparator));
}

std::string variantDir(const std::string& variant) {
    return driverDir() + "/variants/" + variant;
}

bool copyDriver(const std::string& file, const std::string& toDir) {
    std::error_code error;
    const std::string native = testsupport::nativeFileName(file);
    std::filesystem::copy_file(driverDir() + "/" + native, toDir + "/" + native,
                               std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

LoadedDriver::LoadedDriver(const std::string& file, const std::string& dir)
    : m_path(dir + "/" + testsupport::nativeFileName(file)) {
    m_handle = testsupport::openNativeLibrary(m_path, m_error);
    if (m_handle == nullptr) {
        return;
    }
    m_bound = m_control.bind(
        [this](const char* name) { return testsupport::findNativeSymbol(m_handle, name); });
    if (!m_bound) {
        m_error = m_path + " lacks a cansim_ control function";
    }
}

LoadedDriver::~LoadedDriver() {
    if (m_handle != nullptr) {
        testsupport::closeNativeLibrary(m_handle);
    }
}

void* LoadedDriver::symbol(const char* name) const {
    return m_handle != nullptr ? testsupport::findNativeSymbol(m_handle, name) : nullptr;
}

}  // namespace cansimtest
