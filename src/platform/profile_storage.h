// The profile file's storage, implemented once per platform: where it lives, reading it
// whole, and replacing it whole so that a reader never sees half a file.
#pragma once

#include <string>

namespace platform::os {

enum class ReadStatus { Read, Missing, Failed };

ReadStatus readWholeFile(const std::string& path, std::string& content);
// Writes `content` to a temporary file beside `path`, flushes it to the disk and renames it
// over `path`, whose folder exists. False leaves `path` as it was.
bool replaceFileAtomically(const std::string& path, const std::string& content);

// The system's own per-user profile, used when profilePath() names no file: on Windows the
// user profile of GetProfileStringA/WriteProfileStringA; POSIX has none (empty, false).
std::string readSystemProfile(const std::string& section, const std::string& key,
                              size_t bufferSize);
bool writeSystemProfile(const std::string& section, const std::string& key,
                        const std::string& value);

}  // namespace platform::os
