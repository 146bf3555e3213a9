// TextFileReader::open on POSIX: the file is opened without blocking and checked to be
// regular before stdio takes it over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text_file.h"

namespace platform {

std::unique_ptr<TextFileReader> TextFileReader::open(const std::string& path) {
    // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool directory = S_ISDIR(info.st_mode);
        ::close(fd);
        return std::unique_ptr<TextFileReader>(new TextFileReader(
            nullptr, path, 0, directory ? std::strerror(EISDIR) : "not a regular file"));
    }
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* file = nullptr;
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        file = fdopen(fd, "rb");
    }
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TextFileReader>(
        new TextFileReader(file, path, static_cast<uint64_t>(info.st_size), nullptr));
}

}  // namespace platform
