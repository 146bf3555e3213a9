// dlopen() under DynamicLibrary: vendor ".dll" names become ".so" names, and the module
// directory comes from the dynamic linker's own record of where this code was loaded from.
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <climits>
#include <cstdlib>

#include "platform/dynamic_library.h"
#include "platform/dynamic_library_os.h"

namespace platform {

namespace os {

OpenedLibrary openLibrary(const std::string& path) {
    // dlerror() keeps its message per thread, so reading it right after the failed call is
    // safe without a lock.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        return {nullptr, error != nullptr ? error : path + ": cannot be loaded"};
    }
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0') {
        return {handle, map->l_name};
    }
    return {handle, path};
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isAbsolutePath(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

std::vector<std::string> systemLibraryDirectories() {
    // The directory the C library came from names this system's multiarch directory
    // (/lib/x86_64-linux-gnu on Debian) without guessing the triplet.
    std::vector<std::string> directories;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &info) != 0 &&
        info.dli_fname != nullptr) {
        const std::string libc = info.dli_fname;
        const size_t slash = libc.rfind('/');
        if (isAbsolutePath(libc) && slash != std::string::npos && slash > 0) {
            directories.push_back(libc.substr(0, slash));
        }
    }
    for (const char* directory : {"/usr/local/lib", "/lib", "/usr/lib"}) {
        directories.emplace_back(directory);
    }
    return directories;
}

}  // namespace os

namespace {

std::string parentDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// Where the module holding this function was loaded from. The main program's link-map
// entry has no name, and argv[0] (what dladdr reports for it) is whatever the caller of
// exec chose, so the kernel's record is used instead. A library loaded through a relative
// path is resolved once, at the first call.
std::string findOwnModulePath() {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&findOwnModulePath), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
        return executablePath();
    }
    const std::string name = map->l_name;
    if (os::isAbsolutePath(name)) {
        return name;
    }
    char resolved[PATH_MAX];
    return realpath(name.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool endsWithDll(const std::string& name) {
    constexpr size_t kLength = 4;
    return name.size() > kLength && strcasecmp(name.c_str() + name.size() - kLength, ".dll") == 0;
}

}  // namespace

DynamicLibrary::~DynamicLibrary() {
    dlclose(m_handle);
}

void* DynamicLibrary::symbol(const char* name) const {
    return name != nullptr ? dlsym(m_handle, name) : nullptr;
}

std::string DynamicLibrary::platformFileName(const std::string& vendorFileName) {
    // A vendor name is a bare file name; anything naming a directory is refused, so the
    // search order cannot be stepped around.
    if (vendorFileName.empty() || vendorFileName == "." || vendorFileName == ".." ||
        vendorFileName.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
        return {};
    }
    if (endsWithDll(vendorFileName)) {
        return vendorFileName.substr(0, vendorFileName.size() - 4) + ".so";
    }
    // As the Windows loader does, a name without an extension gets the library one.
    if (vendorFileName.find('.') == std::string::npos) {
        return vendorFileName + ".so";
    }
    return vendorFileName;
}

std::string DynamicLibrary::ownModuleDirectory() {
    static const std::string directory = parentDirectory(findOwnModulePath());
    return directory;
}

}  // namespace platform
