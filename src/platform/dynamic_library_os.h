// The operating-system calls under DynamicLibrary, implemented once per platform. The search
// order and error keeping in dynamic_library.cpp are written once on top of them.
#pragma once

#include <string>

namespace platform::os {

struct OpenedLibrary {
    void* handle;      // null when the library did not load
    std::string text;  // the loaded file's path, or why it did not load
};

// Opens `pathOrFileName`: a path loads that file; a bare file name goes through the
// system's own search.
OpenedLibrary openLibrary(const std::string& pathOrFileName);
bool isRegularFile(const std::string& path);
bool isAbsolutePath(const std::string& path);
#ifdef _WIN32
// Separates the directories of CDS_DRIVER_PATH.
constexpr char kSearchPathSeparator = ';';
// Joins a directory and a file name.
constexpr char kDirectorySeparator = '\\';
#else
constexpr char kSearchPathSeparator = ':';
constexpr char kDirectorySeparator = '/';
#endif

}  // namespace platform::os
