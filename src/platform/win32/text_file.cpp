// TextFileReader::open on Windows: the C runtime's stream in binary mode, so that the CR
// before an LF reaches the line splitter. A folder or a device is refused before reading.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/text_file.h"

namespace platform {

std::unique_ptr<TextFileReader> TextFileReader::open(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        // The C runtime does not open a folder; as on other platforms, the reader is handed
        // back and refuses its first read.
        struct _stat64 info {};
        if (_stat64(path.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR) {
            return std::unique_ptr<TextFileReader>(
                new TextFileReader(nullptr, path, 0, std::strerror(EISDIR)));
        }
        return nullptr;
    }
    struct _stat64 info {};
    if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        std::fclose(file);
        return std::unique_ptr<TextFileReader>(
            new TextFileReader(nullptr, path, 0, "not a regular file"));
    }
    return std::unique_ptr<TextFileReader>(
        new TextFileReader(file, path, static_cast<uint64_t>(info.st_size), nullptr));
}

}  // namespace platform
