// The system loader behind native_library.h.
#include "native_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace testsupport {

#ifdef _WIN32
void* openNativeLibrary(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error = path + ": LoadLibraryExA failed with error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(module);
}

void* findNativeSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeNativeLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

std::string nativeFileName(const std::string& file) {
    const std::string linuxSuffix = ".so";
    if (file.size() > linuxSuffix.size() && file.ends_with(linuxSuffix)) {
        return file.substr(0, file.size() - linuxSuffix.size()) + ".dll";
    }
    return file;
}
#else
void* openNativeLibrary(const std::string& path, std::string& error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : path + ": dlopen failed";
    }
    return library;
}

void* findNativeSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void closeNativeLibrary(void* library) {
    dlclose(library);
}

std::string nativeFileName(const std::string& file) {
    return file;
}
#endif

}  // namespace testsupport
