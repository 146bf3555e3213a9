// createFolderOf on POSIX: mkdir for each missing folder, owner-only, as the per-user state
// folders it serves are.
#include "platform/folders.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

bool createFolderOf(const std::string& path) {
    const size_t last = path.rfind('/');
    if (last == std::string::npos || last == 0) {
        return false;
    }
    const std::string folder = path.substr(0, last);
    // Each level in turn from the top, so a missing parent is made before its child.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string level = folder.substr(0, end);
        if (!level.empty() && level.back() != '/' && ::mkdir(level.c_str(), 0700) != 0 &&
            errno != EEXIST) {
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace platform
