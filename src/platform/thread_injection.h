// The failure injection behind testing::failNextThreadCreations, shared by the per-platform
// thread implementations.
#pragma once

namespace platform::os {

// True (once per injected failure) when the next thread creation is to fail.
bool consumeInjectedThreadFailure();

}  // namespace platform::os
