// A few pages of disk held in a file of their own beside the session file, given back when
// a write finds the disk full: the session's end can then still be committed, so a
// recording stopped by a full disk is marked ended like any other.
#pragma once

#include <cstddef>
#include <string>

namespace host {

class DiskReserve {
  public:
    static constexpr size_t kBytes = 64 * 1024;

    // Holds kBytes at `path` (replacing a reserve left by an earlier run); on a disk that
    // has not even that much, holds nothing.
    explicit DiskReserve(std::string path);
    ~DiskReserve();
    DiskReserve(const DiskReserve&) = delete;
    DiskReserve& operator=(const DiskReserve&) = delete;

    // Gives the room back; true when there was any to give.
    bool release();

  private:
    const std::string m_path;
    bool m_held = false;
};

}  // namespace host
