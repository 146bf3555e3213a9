// tellUser on Windows: the debugger output, which a host with a window still has (a
// debugger, or a viewer of debug output, shows it), and the standard error stream, which a
// host started from a console shows.
#include <windows.h>

#include <cstdio>

#include "platform/user_notice.h"

namespace platform {

void tellUser(const std::string& text) {
    const std::string line = text + "\r\n";
    OutputDebugStringA(line.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace platform
