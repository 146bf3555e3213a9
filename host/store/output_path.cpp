// The checks of output paths, the session lock and the opening of whole-file outputs.
#include "store/output_path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/file_kind.h"

namespace host {
namespace {

// The SQLite companions of a session file and its disk reserve: the store writes them all.
constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal", "-reserve"};

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw OutputRefused("will not replace '" + path + "': " + why);
}

// Refuses what `info` (from lstat or fstat) describes unless it may be replaced.
void checkReplaceable(const std::string& path, const struct stat& info, const InputFiles& inputs) {
    if (const char* why = platform::posix::notRegularReason(info.st_mode)) {
        refuse(path, why);
    }
    if (const std::string role = inputs.roleOf(info.st_dev, info.st_ino); !role.empty()) {
        refuse(path, "it is " + role);
    }
}

// False when nothing is at `path`.
bool lstatOf(const std::string& path, struct stat& info) {
    return ::lstat(path.c_str(), &info) == 0;
}

void removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw std::runtime_error("cannot replace '" + path + "': " + std::strerror(errno));
    }
}

}  // namespace

void InputFiles::add(const std::string& path, const std::string& role) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        m_inputs.push_back({static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                            role + " this command reads (" + path + ")"});
    }
}

std::string InputFiles::roleOf(uint64_t device, uint64_t inode) const {
    for (const Input& input : m_inputs) {
        if (input.device == device && input.inode == inode) {
            return input.description;
        }
    }
    return {};
}

std::string InputFiles::roleOf(const std::string& path) const {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? roleOf(info.st_dev, info.st_ino) : std::string();
}

SessionClaim::SessionClaim(std::string path, bool force, InputFiles inputs)
    : m_path(std::move(path)),
      m_force(force),
      m_inputs(std::move(inputs)),
      m_lockPath(m_path + kLockSuffix) {
    lock();
    try {
        check();
    } catch (...) {
        release();
        throw;
    }
}

// A lock file rather than a lock on the session file: replacing the session gives it a
// new inode, which a lock on the old one would not cover. Its holder removes it when done;
// a cds-host that opened it just before finds another inode at the name and tries again.
void SessionClaim::lock() {
    for (int attempt = 0; attempt < 8 && m_lockFd < 0; ++attempt) {
        const int fd =
            ::open(m_lockPath.c_str(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int error = errno;
            struct stat info {};
            if (lstatOf(m_lockPath, info)) {
                checkReplaceable(m_lockPath, info, m_inputs);
            }
            throw std::runtime_error("cannot create the lock '" + m_lockPath +
                                     "' of the session '" + m_path + "': " + std::strerror(error));
        }
        struct stat held {};
        try {
            if (::fstat(fd, &held) != 0) {
                throw std::runtime_error("cannot lock '" + m_lockPath +
                                         "': " + std::strerror(errno));
            }
            checkReplaceable(m_lockPath, held, m_inputs);
            if (held.st_size != 0) {
                refuse(m_lockPath, "it holds data, so it is no lock of cds-host");
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK) {
                    refuse(m_path, "another cds-host is recording into it");
                }
                throw std::runtime_error("cannot lock '" + m_lockPath +
                                         "': " + std::strerror(errno));
            }
        } catch (...) {
            ::close(fd);
            throw;
        }
        struct stat named {};
        if (lstatOf(m_lockPath, named) && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            m_lockFd = fd;
        } else {
            ::close(fd);
        }
    }
    if (m_lockFd < 0) {
        throw std::runtime_error("cannot lock '" + m_lockPath + "': it keeps being replaced");
    }
}

void SessionClaim::check() const {
    struct stat info {};
    if (lstatOf(m_path, info)) {
        if (!m_force) {
            throw OutputRefused("'" + m_path + "' exists (use --force to replace it)");
        }
        checkReplaceable(m_path, info, m_inputs);
    }
    // Checked with or without --force: the store writes the reserve whatever stands there.
    for (const char* suffix : kCompanionSuffixes) {
        if (lstatOf(m_path + suffix, info)) {
            checkReplaceable(m_path + suffix, info, m_inputs);
        }
    }
}

void SessionClaim::clearForRecording() {
    check();
    if (m_force) {
        removeFile(m_path);
        for (const char* suffix : kCompanionSuffixes) {
            removeFile(m_path + suffix);
        }
    }
}

SessionClaim::~SessionClaim() {
    release();
}

void SessionClaim::release() {
    if (m_lockFd < 0) {
        return;
    }
    // Removed while still held, so no other cds-host locks this inode after we let go.
    ::unlink(m_lockPath.c_str());
    ::close(m_lockFd);
    m_lockFd = -1;
}

void checkOutputPath(const std::string& path, const InputFiles& inputs) {
    struct stat info {};
    if (lstatOf(path, info)) {
        checkReplaceable(path, info, inputs);
    }
}

std::FILE* openOutputFile(const std::string& path, const InputFiles& inputs) {
    // Looked at before opening, as opening a device may already act on it; then again on
    // the descriptor, which is what will be written.
    checkOutputPath(path, inputs);
    struct stat info {};
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        if (lstatOf(path, info)) {
            checkReplaceable(path, info, inputs);
        }
        throw std::runtime_error("cannot write '" + path + "': " + std::strerror(error));
    }
    try {
        if (::fstat(fd, &info) != 0) {
            throw std::runtime_error("cannot write '" + path + "': " + std::strerror(errno));
        }
        checkReplaceable(path, info, inputs);
        const int flags = ::fcntl(fd, F_GETFL);
        if (::ftruncate(fd, 0) != 0 || flags < 0 ||
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            throw std::runtime_error("cannot write '" + path + "': " + std::strerror(errno));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        ::close(fd);
        throw std::runtime_error("cannot write '" + path + "'");
    }
    return file;
}

void refuseStandardOutputOnto(const InputFiles& inputs) {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    if (const std::string role = inputs.roleOf(info.st_dev, info.st_ino); !role.empty()) {
        throw OutputRefused("will not write onto the standard output: it is " + role);
    }
}

}  // namespace host
