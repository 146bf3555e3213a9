// The profile file's storage, implemented once per platform: where it lives, reading it
// whole, and replacing it whole so that a reader never sees half a file.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace platform::os {

enum class ReadStatus { Read, Missing, Failed };

// A profile holds a few sections of short values; a larger file is not one, and reading it
// fails rather than filling memory.
constexpr size_t kMaxProfileBytes = 16 * 1024 * 1024;

// Failed also for a file that is not a regular file (a FIFO is never waited on) or that is
// larger than kMaxProfileBytes.
ReadStatus readWholeFile(const std::string& path, std::string& content);
// Gets the new content from the current one (empty when the file is missing; nullopt from
// `change` leaves the file alone).
using ContentChange = std::function<std::optional<std::string>(const std::string& current)>;

// Read-modify-write of `path` under an advisory lock that every writer, in any process,
// takes, so no writer's update is lost. A symbolic link is followed and its target
// updated, the link kept. The new content goes to a temporary file beside the target,
// flushed, renamed over it, and the rename itself flushed through the directory; the
// directories on the way are created. False leaves the file as it was (a file that exists
// but cannot be read is never replaced).
bool updateFileAtomically(const std::string& path, const ContentChange& change);

// The system's own per-user profile, used when profilePath() names no file: on Windows the
// user profile of GetProfileStringA/WriteProfileStringA; POSIX has none (empty, false).
std::string readSystemProfile(const std::string& section, const std::string& key,
                              size_t bufferSize);
bool writeSystemProfile(const std::string& section, const std::string& key,
                        const std::string& value);

}  // namespace platform::os
