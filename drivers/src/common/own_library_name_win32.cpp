// The library's own file name on Windows (own_library_name.cpp is the POSIX one).
#include <windows.h>

#include "common/own_library_name.h"

namespace cansim {

namespace {

// Any object inside this library: its address names the module that holds it.
const char kAnchor = 0;

}  // namespace

std::string ownLibraryName(const char* fallback) {
    HMODULE module = nullptr;
    char path[MAX_PATH + 1] = {};
    const DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (GetModuleHandleExA(flags, &kAnchor, &module) == 0) {
        return fallback;
    }
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return fallback;
    }
    std::string name(path, length);
    const std::size_t separator = name.find_last_of("\\/");
    if (separator != std::string::npos) {
        name.erase(0, separator + 1);
    }
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

}  // namespace cansim
