// One of a simulated library's own objects, alive as long as the library is loaded. When the
// process ends instead, Windows has already killed every other thread, maybe inside this
// object's waits or locks, and tearing the object down would wait for them forever: it is left
// to go with the process.
#pragma once

#include <memory>
#include <utility>

#include "common/os_services.h"

namespace cansim {

template <typename T>
class LibraryObject {
  public:
    template <typename... Args>
    explicit LibraryObject(Args&&... args)
        : m_object(std::make_unique<T>(std::forward<Args>(args)...)) {}
    ~LibraryObject() {
        if (os::processIsEnding()) {
            static_cast<void>(m_object.release());
        }
    }
    LibraryObject(const LibraryObject&) = delete;
    LibraryObject& operator=(const LibraryObject&) = delete;

    T& get() { return *m_object; }

  private:
    std::unique_ptr<T> m_object;
};

}  // namespace cansim
