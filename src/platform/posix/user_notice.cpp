// tellUser on POSIX: the standard error stream.
#include "platform/user_notice.h"

#include <cstdio>

namespace platform {

void tellUser(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace platform
