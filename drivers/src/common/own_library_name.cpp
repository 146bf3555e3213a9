#include "common/own_library_name.h"

#include <dlfcn.h>

namespace cansim {
namespace {

// Any object inside this library: dladdr on its address names the library file.
const char kAnchor = 0;

}  // namespace

std::string ownLibraryName(const char* fallback) {
    Dl_info info{};
    if (dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) {
        return fallback;
    }
    std::string name = info.dli_fname;
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const std::size_t dot = name.rfind(".so");
    if (dot != std::string::npos && dot + 3 == name.size()) {
        name.erase(dot);
    }
    return name;
}

}  // namespace cansim
