// The time-out that never expires, for the waits of threads and events (INFINITE).
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

}  // namespace platform
