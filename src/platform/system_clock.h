// The operating system's clock, implemented once per platform. Internal to this layer:
// the plug-in reads time only through platform::clock().
#pragma once

#include "platform/clock.h"

namespace platform {

Clock& systemClock();

}  // namespace platform
