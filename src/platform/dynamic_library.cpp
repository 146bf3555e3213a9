// The search order of DynamicLibrary::load and the error it leaves behind. The OS calls
// live in the per-platform file (posix/dynamic_library.cpp).
#include "platform/dynamic_library.h"

#include <cstdlib>
#include <vector>

#include "platform/dynamic_library_os.h"

namespace platform {

namespace {

// Per thread, as GetLastError is: one thread's failed load never overwrites the reason
// another thread is about to report.
thread_local std::string t_lastLoadError;

// The absolute directories of a search-path variable, in order. Empty and relative entries
// are dropped: they would resolve against the current directory, which is never searched.
std::vector<std::string> absoluteDirectoriesOf(const char* variable) {
    std::vector<std::string> directories;
    const char* value = std::getenv(variable);
    if (value == nullptr) {
        return directories;
    }
    const std::string list = value;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(os::kSearchPathSeparator, start);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string entry = list.substr(start, end - start);
        if (os::isAbsolutePath(entry)) {
            directories.push_back(std::move(entry));
        }
        start = end + 1;
    }
    return directories;
}

std::string joined(const std::vector<std::string>& directories) {
    if (directories.empty()) {
        return "none";
    }
    std::string text;
    for (const std::string& directory : directories) {
        text += (text.empty() ? "" : "; ") + directory;
    }
    return text;
}

}  // namespace

// Every candidate is handed to the loader as an absolute path: a bare name would let the
// loader's own search honour an empty LD_LIBRARY_PATH entry, which means the current
// directory. The system's search is therefore spelled out here, with the same rule.
std::vector<std::string> DynamicLibrary::searchDirectories(const std::string& moduleDirectory) {
    std::vector<std::string> directories = absoluteDirectoriesOf("CDS_DRIVER_PATH");
    if (os::isAbsolutePath(moduleDirectory)) {
        directories.push_back(moduleDirectory);
    }
    for (std::string& directory : absoluteDirectoriesOf(os::kSystemSearchVariable)) {
        directories.push_back(std::move(directory));
    }
    for (std::string& directory : os::systemLibraryDirectories()) {
        directories.push_back(std::move(directory));
    }
    return directories;
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::load(const std::string& vendorFileName) {
    const std::string fileName = platformFileName(vendorFileName);
    if (fileName.empty()) {
        t_lastLoadError = "invalid library name \"" + vendorFileName + "\"";
        return nullptr;
    }
    // A library that exists but fails to load explains more than a later "not found".
    std::string firstFailure;
    const std::vector<std::string> directories = searchDirectories(ownModuleDirectory());
    for (const std::string& directory : directories) {
        const std::string path = directory + os::kDirectorySeparator + fileName;
        if (!os::isRegularFile(path)) {
            continue;
        }
        os::OpenedLibrary opened = os::openLibrary(path);
        if (opened.handle != nullptr) {
            t_lastLoadError.clear();
            return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(opened.handle, opened.text));
        }
        if (firstFailure.empty()) {
            firstFailure = std::move(opened.text);
        }
    }
    t_lastLoadError = fileName + ": " + (firstFailure.empty() ? "not found" : firstFailure) +
                      "; folders tried: " + joined(directories);
    return nullptr;
}

std::string DynamicLibrary::lastLoadError() {
    return t_lastLoadError;
}

}  // namespace platform
