// appendToFile on POSIX. The folder is opened first with O_NOFOLLOW, so a folder that is a
// symbolic link is refused, and the file inside it through that descriptor, so nothing
// can swap the folder in between. O_NOFOLLOW refuses a link in the file's place, and
// O_NONBLOCK keeps a FIFO there from holding the writer (without a reader the open fails;
// with one, fstat refuses it). A file with a second hard link is refused: appending to it
// would write into whatever file the link was made to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/append_file.h"

namespace platform {

namespace {

// The descriptor of the file's folder, or -1. A path without a folder is in the current one.
int openFolderOf(const std::string& path, std::string& name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        name = path;
        return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    name = path.substr(slash + 1);
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

}  // namespace

bool appendToFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) {
        return false;
    }
    std::string name;
    const int folder = openFolderOf(path, name);
    if (folder < 0) {
        return false;
    }
    const int fd = name.empty() ? -1
                                : ::openat(folder, name.c_str(),
                                           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK |
                                               O_NOCTTY | O_CLOEXEC,
                                           0666);
    ::close(folder);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    const bool plainFile = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
    const bool written = plainFile && writeAll(fd, bytes);
    ::close(fd);
    return written;
}

}  // namespace platform
