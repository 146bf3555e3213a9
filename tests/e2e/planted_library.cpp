// A library planted where none may be loaded from (the current folder), under a driver
// library's name: loading it leaves a marker file, so a test sees that nothing loaded it.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void markLoaded() {
    if (const char* path = std::getenv("CDS_PLANTED_MARKER")) {
        if (std::FILE* file = std::fopen(path, "w")) {
            std::fputs("planted code ran\n", file);
            std::fclose(file);
        }
    }
}

}  // namespace
