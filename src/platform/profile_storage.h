// The profile file's storage, implemented once per platform: where it lives, reading it
// whole, and replacing it whole so that a reader never sees half a file.
#pragma once

#include <string>

namespace platform::os {

enum class ReadStatus { Read, Missing, Failed };

ReadStatus readWholeFile(const std::string& path, std::string& content);
// Writes `content` to a temporary file beside `path`, flushes it to the disk and renames it
// over `path`, creating the directories on the way. False leaves `path` as it was.
bool replaceFileAtomically(const std::string& path, const std::string& content);

}  // namespace platform::os
