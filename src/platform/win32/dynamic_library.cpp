// LoadLibraryExA under DynamicLibrary. Vendor names are kept as given ("PCAN_USB.dll").
//
// Never the plain LoadLibraryA search: it looks in the current directory, so a DLL planted
// beside the user's documents would load into the host. Every candidate arrives here as an
// absolute path from the search in dynamic_library.cpp. Where the loader has the
// LOAD_LIBRARY_SEARCH_* flags (Windows 8, or Windows 7 with KB2533623), the library resolves
// its own dependencies in its own folder and the system folders only. Without them those
// flags make every load fail, so the library is loaded by its absolute path with
// LOAD_WITH_ALTERED_SEARCH_PATH: its dependencies are then looked for in its own folder
// first, then in the system's standard order.
#include <windows.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/dynamic_library_os.h"

namespace platform {

namespace {

std::string lastErrorText(const std::string& name) {
    const DWORD error = GetLastError();
    char buffer[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, buffer, sizeof buffer, nullptr);
    std::string text = name + ": cannot be loaded (error " + std::to_string(error) + ")";
    if (length > 0) {
        std::string message(buffer, length);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
            message.pop_back();
        }
        text += ": " + message;
    }
    return text;
}

std::string moduleFileName(HMODULE module) {
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(module, buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(buffer, length) : std::string();
}

std::string parentDirectory(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

}  // namespace

namespace os {

bool loaderHasSearchFlags() {
    // AddDllDirectory arrived with the same update as the flags, so its presence tells.
    static const bool supported = [] {
        const HMODULE kernel = GetModuleHandleA("kernel32.dll");
        return kernel != nullptr && GetProcAddress(kernel, "AddDllDirectory") != nullptr;
    }();
    return supported;
}

OpenedLibrary openLibraryWithFlags(const std::string& path, DWORD flags) {
    // A relative path would resolve against the current directory.
    if (!isAbsolutePath(path)) {
        return {nullptr, path + ": not an absolute path"};
    }
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, flags);
    if (module == nullptr) {
        return {nullptr, lastErrorText(path)};
    }
    std::string loaded = moduleFileName(module);
    return {reinterpret_cast<void*>(module), loaded.empty() ? path : loaded};
}

OpenedLibrary openLibraryWithoutSearchFlags(const std::string& path) {
    return openLibraryWithFlags(path, LOAD_WITH_ALTERED_SEARCH_PATH);
}

OpenedLibrary openLibrary(const std::string& path) {
    if (!loaderHasSearchFlags()) {
        return openLibraryWithoutSearchFlags(path);
    }
    return openLibraryWithFlags(
        path, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

bool isRegularFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isAbsolutePath(const std::string& path) {
    // "C:\..." (or "C:/...") and UNC paths "\\server\share"; "C:name" and "\name" depend on
    // the current drive or directory and are not absolute.
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                       path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool unc = path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
    return drive || unc;
}

std::vector<std::string> systemLibraryDirectories() {
    // The loader's safe order without the current directory: the program's own folder, then
    // the system folder.
    std::vector<std::string> directories;
    std::string program = parentDirectory(moduleFileName(nullptr));
    if (isAbsolutePath(program)) {
        directories.push_back(std::move(program));
    }
    char buffer[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryA(buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH && isAbsolutePath(std::string(buffer, length))) {
        directories.emplace_back(buffer, length);
    }
    return directories;
}

}  // namespace os

DynamicLibrary::~DynamicLibrary() {
    FreeLibrary(reinterpret_cast<HMODULE>(m_handle));
}

void* DynamicLibrary::symbol(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(m_handle), name));
}

std::string DynamicLibrary::platformFileName(const std::string& vendorFileName) {
    // A vendor name is a bare file name; anything naming a directory or a drive is refused,
    // so the search order cannot be stepped around.
    if (vendorFileName.empty() || vendorFileName == "." || vendorFileName == ".." ||
        vendorFileName.find_first_of(std::string("/\\:\0", 4)) != std::string::npos) {
        return {};
    }
    return vendorFileName;
}

std::string DynamicLibrary::ownModuleDirectory() {
    static const std::string directory = [] {
        HMODULE module = nullptr;
        const DWORD flags =
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
        if (GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&parentDirectory), &module) == 0) {
            return std::string();
        }
        return parentDirectory(moduleFileName(module));
    }();
    return directory;
}

}  // namespace platform
