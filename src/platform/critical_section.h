// A process-local recursive lock with the Win32 critical-section contract.
#pragma once

#include <mutex>

namespace platform {

class CriticalSection {
  public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

  private:
    std::recursive_mutex m_mutex;
};

using CriticalSectionLock = std::lock_guard<CriticalSection>;

}  // namespace platform
