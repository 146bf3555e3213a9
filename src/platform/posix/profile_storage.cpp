// Where the profile lives on POSIX (the XDG configuration directory) and how it is
// replaced: a temporary file in the same directory, flushed with fsync and renamed over
// the old one, so that a crash leaves either the old or the new profile, never a mix.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/profile.h"
#include "platform/profile_storage.h"

namespace platform {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string homeDirectory() {
    std::string home = environment("HOME");
    if (!home.empty()) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

bool writeAll(int fd, const std::string& content) {
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

// Fills the temporary file; the profile keeps its permissions (a new one is private).
bool fillTemporary(int fd, const std::string& path, const std::string& content) {
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0 && fchmod(fd, existing.st_mode & 07777) != 0) {
        return false;
    }
    return writeAll(fd, content) && fsync(fd) == 0;
}

}  // namespace

std::string profilePath() {
    const std::string overridden = environment("CDS_PROFILE");
    if (!overridden.empty()) {
        return overridden;
    }
    // Relative XDG directories are to be ignored, as the base-directory rules say.
    const std::string config = environment("XDG_CONFIG_HOME");
    if (!config.empty() && config.front() == '/') {
        return config + "/cds/profile.ini";
    }
    const std::string home = homeDirectory();
    return home.empty() ? std::string() : home + "/.config/cds/profile.ini";
}

namespace os {

ReadStatus readWholeFile(const std::string& path, std::string& content) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
    }
    content.clear();
    char buffer[8192];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            close(fd);
            return ReadStatus::Failed;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ReadStatus::Read;
}

bool replaceFileAtomically(const std::string& path, const std::string& content) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool filled = fillTemporary(fd, path, content);
    const bool closed = close(fd) == 0;
    if (!filled || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string readSystemProfile(const std::string&, const std::string&, size_t) {
    return {};
}

bool writeSystemProfile(const std::string&, const std::string&, const std::string&) {
    return false;
}

}  // namespace os

}  // namespace platform
