// What a file is when it is not a regular one, in the words of a refusal, from its POSIX
// type: shared by the opening of outside input files (input_file) and the reference
// host's checks of what it may replace. POSIX only.
#pragma once

#include <sys/stat.h>

namespace platform::posix {

// "it is a FIFO, not a regular file"; null for a regular file.
inline const char* notRegularReason(mode_t mode) {
    if (S_ISREG(mode)) {
        return nullptr;
    }
    if (S_ISDIR(mode)) {
        return "it is a folder, not a file";
    }
    if (S_ISLNK(mode)) {
        return "it is a symbolic link (name the file itself)";
    }
    if (S_ISFIFO(mode)) {
        return "it is a FIFO, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "it is a device, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket, not a regular file";
    }
    return "it is not a regular file";
}

}  // namespace platform::posix
