// The session file's reserve of disk (see disk_reserve.h).
#include "store/disk_reserve.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace host {
namespace {

// Written, not merely sized: a sparse file would hold no room at all.
bool fill(int fd, size_t bytes) {
    const std::vector<char> zeros(bytes, 0);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t written = ::write(fd, zeros.data() + done, bytes - done);
        if (written <= 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return ::fsync(fd) == 0;
}

}  // namespace

DiskReserve::DiskReserve(std::string path) : m_path(std::move(path)) {
    const int fd =
        ::open(m_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    m_held = fill(fd, kBytes);
    ::close(fd);
    if (!m_held) {
        ::unlink(m_path.c_str());
    }
}

DiskReserve::~DiskReserve() {
    release();
}

bool DiskReserve::release() {
    if (!m_held) {
        return false;
    }
    m_held = false;
    ::unlink(m_path.c_str());
    return true;
}

}  // namespace host
