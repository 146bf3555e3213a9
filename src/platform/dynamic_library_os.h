// The operating-system calls under DynamicLibrary, implemented once per platform. The search
// order and error keeping in dynamic_library.cpp are written once on top of them.
#pragma once

#include <string>
#include <vector>

namespace platform::os {

struct OpenedLibrary {
    void* handle;      // null when the library did not load
    std::string text;  // the loaded file's path, or why it did not load
};

// Opens the library at the absolute `path` (a relative one is refused).
OpenedLibrary openLibrary(const std::string& path);
bool isRegularFile(const std::string& path);
bool isAbsolutePath(const std::string& path);
#ifdef _WIN32
// Whether the loader takes the LOAD_LIBRARY_SEARCH_* flags (Windows 8, or 7 with KB2533623).
bool loaderHasSearchFlags();
// What openLibrary does where the loader lacks them: the absolute path alone, its own
// folder first for its dependencies.
OpenedLibrary openLibraryWithoutSearchFlags(const std::string& path);
// Separates the directories of CDS_DRIVER_PATH and of the system's search variable.
constexpr char kSearchPathSeparator = ';';
// Joins a directory and a file name.
constexpr char kDirectorySeparator = '\\';
// The variable through which a user extends the system's library search.
constexpr const char* kSystemSearchVariable = "PATH";
#else
constexpr char kSearchPathSeparator = ':';
constexpr char kDirectorySeparator = '/';
constexpr const char* kSystemSearchVariable = "LD_LIBRARY_PATH";
#endif
// The system's own library directories, absolute, in the loader's order.
std::vector<std::string> systemLibraryDirectories();

}  // namespace platform::os
