// Driver and host libraries loaded by their vendor file name.
//
// A name "X.dll" is looked for as "X.so": first in each absolute directory listed in
// CDS_DRIVER_PATH (colon separated), then beside the module that holds this code, then in
// the absolute directories of LD_LIBRARY_PATH and the system's library directories. Only
// absolute paths reach the loader, so the current directory is never searched (not even
// through an empty LD_LIBRARY_PATH entry) and a library planted there is never loaded.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

class DynamicLibrary {
  public:
    // Returns null when no candidate loads; lastLoadError() then tells why in one line: the
    // file name, "not found" or the system's reason for the first candidate that failed,
    // and the folders tried ("PCAN_USB.dll: not found; folders tried: C:\a; C:\b"). The
    // error is kept per thread, as GetLastError keeps it, and a successful load clears it.
    static std::unique_ptr<DynamicLibrary> load(const std::string& vendorFileName);
    static std::string lastLoadError();

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Null when the library does not export `name`.
    void* symbol(const char* name) const;
    const std::string& path() const { return m_path; }

    // The platform file name for a vendor file name ("PCAN_USB.dll" -> "PCAN_USB.so").
    static std::string platformFileName(const std::string& vendorFileName);
    // The directory of the module (shared library or program) that holds this code.
    static std::string ownModuleDirectory();
    // The absolute directories load() searches, in order, with `moduleDirectory` in the
    // place of the own module's: what a library loaded from there would find.
    static std::vector<std::string> searchDirectories(const std::string& moduleDirectory);

  private:
    DynamicLibrary(void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}
    void* m_handle;
    std::string m_path;
};

}  // namespace platform
