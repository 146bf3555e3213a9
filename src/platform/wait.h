// The time-out that never expires, for the waits of threads and events (INFINITE). Waits
// run on real time, not on platform::clock(): a test of a time-out passes a short one.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

}  // namespace platform
