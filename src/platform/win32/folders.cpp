// createFolderOf on Windows: CreateDirectoryA for each missing folder, with the default
// rights, which a folder under the user's own profile inherits from it.
#include <windows.h>

#include "platform/folders.h"

namespace platform {

namespace {

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool createFolderOf(const std::string& path) {
    const size_t last = path.find_last_of("\\/");
    if (last == std::string::npos) {
        return false;
    }
    const std::string folder = path.substr(0, last);
    // From the top: "C:\a\b" makes "C:\a", then "C:\a\b"; the drive ("C:") and a UNC share's
    // first two parts ("\\server\share") exist or do not, and are never made.
    for (size_t end = folder.find_first_of("\\/");; end = folder.find_first_of("\\/", end + 1)) {
        const std::string level = folder.substr(0, end);
        const bool root = level.size() <= 2 || level.find_first_not_of("\\/") == std::string::npos;
        if (!root && !isFolder(level) && CreateDirectoryA(level.c_str(), nullptr) == 0 &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            // A UNC server or share is not a folder that can be made; what counts is below.
            if (level.rfind("\\\\", 0) != 0) {
                return false;
            }
        }
        if (end == std::string::npos) {
            break;
        }
    }
    return isFolder(folder);
}

}  // namespace platform
