// appendToFile on Windows: FILE_APPEND_DATA makes every write land at the end, and
// FILE_FLAG_OPEN_REPARSE_POINT opens a planted link itself instead of what it points to, so
// the write is refused rather than redirected; so is a write to a device or to a file with
// another hard link.
#include <windows.h>

#include "platform/append_file.h"

namespace platform {

bool appendToFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) {
        return false;
    }
    const HANDLE file =
        CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    // Only a plain file on disk with no second hard link, as on POSIX.
    bool written = GetFileType(file) == FILE_TYPE_DISK &&
                   GetFileInformationByHandle(file, &information) != 0 &&
                   (information.dwFileAttributes &
                    (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
                   information.nNumberOfLinks == 1;
    while (written && !bytes.empty()) {
        const DWORD chunk =
            bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD count = 0;
        if (WriteFile(file, bytes.data(), chunk, &count, nullptr) == 0 || count == 0) {
            written = false;
            break;
        }
        bytes.remove_prefix(count);
    }
    CloseHandle(file);
    return written;
}

}  // namespace platform
