// InputFile::openRegular on POSIX: opened with O_NONBLOCK, so that a FIFO without a writer
// does not hold the caller, then checked with fstat on the descriptor itself (no gap
// between a check and the open) before stdio takes it over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/input_file.h"
#include "platform/posix/file_kind.h"

namespace platform {

InputFile InputFile::openRegular(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return refused(path,
                       error == ENOENT || error == ENOTDIR ? Problem::Missing : Problem::Unreadable,
                       std::strerror(error));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return refused(path, Problem::Unreadable, std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return refused(path, S_ISDIR(info.st_mode) ? Problem::Folder : Problem::NotRegular,
                       posix::notRegularReason(info.st_mode));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* file = nullptr;
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        file = ::fdopen(fd, "rb");
    }
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        return refused(path, Problem::Unreadable, std::strerror(error));
    }
    return InputFile(file, static_cast<uint64_t>(info.st_size));
}

}  // namespace platform
