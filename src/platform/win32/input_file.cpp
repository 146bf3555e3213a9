// InputFile::openRegular on Windows: the C runtime's stream in binary mode, refused unless
// the descriptor is a regular file (a device such as NUL or CON, or a pipe, is not). The
// C runtime does not open a folder, so a failed open asks whether the path is one.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/input_file.h"

namespace platform {

InputFile InputFile::openRegular(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        const int error = errno;
        struct _stat64 info {};
        if (_stat64(path.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR) {
            return refused(path, Problem::Folder, "it is a folder, not a file");
        }
        return refused(path, error == ENOENT ? Problem::Missing : Problem::Unreadable,
                       std::strerror(error));
    }
    struct _stat64 info {};
    if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        std::fclose(file);
        return refused(path, Problem::NotRegular, "it is a device, not a regular file");
    }
    return InputFile(file, static_cast<uint64_t>(info.st_size));
}

}  // namespace platform
