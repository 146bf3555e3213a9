// appendToFile on POSIX: O_NOFOLLOW refuses a symbolic link as the last path component.
#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool appendToFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) {
        return false;
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool written = true;
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            written = false;
            break;
        }
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    ::close(fd);
    return written;
}

}  // namespace platform
