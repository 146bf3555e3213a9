// A message for the person at the machine that has no file to go to: the diagnostic log
// itself could not be written.
#pragma once

#include <string>

namespace platform {

// Writes `text` as one line to the standard error stream and, on Windows, to the debugger
// output (a host with a window has no console: a debugger or a debug-output viewer shows it).
void tellUser(const std::string& text);

}  // namespace platform
