// Ctrl-C and SIGTERM end a recording cleanly: the handler only sets a flag that the
// acquisition loop polls between steps.
#pragma once

#include <atomic>

namespace host {

void installInterruptHandlers();
const std::atomic<bool>& interruptFlag();

}  // namespace host
