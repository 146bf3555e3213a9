// Appends bytes to a file that is opened and closed for this one write.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Creates the file when it is absent (never its folder). Only a regular file with no other
// hard link is written to: a symbolic link in the file's place, or a link made to another
// file, would redirect the write, and a FIFO or a device would hold or swallow it. On POSIX
// the folder must not be a symbolic link either. Never waits. Returns false when nothing
// was written.
bool appendToFile(const std::string& path, std::string_view bytes);

}  // namespace platform
