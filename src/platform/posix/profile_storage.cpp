// Where the profile lives on POSIX (the XDG configuration directory) and how it is
// replaced: under flock() on its directory, a temporary file in the same directory,
// flushed with fsync and renamed over the old one, then the directory flushed, so that a
// crash leaves either the old or the new profile, never a mix, and concurrent writers in
// several processes take turns.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/input_file.h"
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

// Follows a chain of symbolic links to the file they name (which may not exist yet), so an
// update replaces that file and keeps the links. Gives up on a loop.
std::string resolveLinks(const std::string& path) {
    constexpr int kMaxLinks = 40;
    std::filesystem::path current(path);
    for (int i = 0; i < kMaxLinks; ++i) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) {
            return current.string();
        }
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error) {
            return {};
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return {};
}

// The descriptor of an open directory that closes itself.
class DirectoryHandle {
  public:
    explicit DirectoryHandle(const std::string& path)
        : m_fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~DirectoryHandle() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    int fd() const { return m_fd; }

  private:
    int m_fd;
};

bool lockExclusively(int fd) {
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool writeNewContent(const std::string& path, const std::string& content) {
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
    std::string why;
    InputFile::Problem problem = InputFile::Problem::None;
    if (readInputFile(path, kMaxProfileBytes, content, why, &problem)) {
        return ReadStatus::Read;
    }
    return problem == InputFile::Problem::Missing ? ReadStatus::Missing : ReadStatus::Failed;
}

bool updateFileAtomically(const std::string& path, const ContentChange& change) {
    const std::filesystem::path target(resolveLinks(path));
    if (target.empty()) {
        return false;
    }
    const std::filesystem::path directory =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        return false;
    }
    // The lock sits on the directory, not the file: the rename replaces the file's inode,
    // and a lock on the old one would not exclude a writer that opened the new one. It is
    // released when the descriptor closes.
    const DirectoryHandle lockedDirectory(directory.string());
    if (lockedDirectory.fd() < 0 || !lockExclusively(lockedDirectory.fd())) {
        return false;
    }
    std::string current;
    if (readWholeFile(target.string(), current) == ReadStatus::Failed) {
        return false;
    }
    const std::optional<std::string> updated = change(current);
    if (!updated) {
        return false;
    }
    return writeNewContent(target.string(), *updated) && fsync(lockedDirectory.fd()) == 0;
}

std::string readSystemProfile(const std::string&, const std::string&, size_t) {
    return {};
}

bool writeSystemProfile(const std::string&, const std::string&, const std::string&) {
    return false;
}

}  // namespace os

}  // namespace platform
