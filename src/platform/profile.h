// The per-user profile (GetProfileString/WriteProfileString): an INI file of sections and
// keys. Its location is $CDS_PROFILE when set, else $XDG_CONFIG_HOME/cds/profile.ini, else
// ~/.config/cds/profile.ini.
#pragma once

#include <string>

namespace platform {

std::string profilePath();

// The value of `key` in `section`, at most `bufferSize - 1` characters as the Win32 call
// returns it; empty when absent or unreadable. Names match without regard to case; blanks
// around a value in the file are not part of it.
std::string getProfileString(const std::string& section, const std::string& key,
                             size_t bufferSize = 261);

// Writes `key` atomically (temporary file, then rename) under a lock that writers in every
// process take, keeping every other section and key as it stands; a symbolic link is
// updated at its target. Refuses (returns false) a section, key or value holding a line break,
// or a key or section that would change the file's structure.
bool writeProfileString(const std::string& section, const std::string& key,
                        const std::string& value);

}  // namespace platform
