// The scratch folder behind fuzz_scratch.h.
#include "fuzz_scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fuzzsupport {
namespace {

std::string createFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/cds-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch folder");
    }
    return pattern;
}

// Kept for the whole process: the exit handler that removes the folder runs after the
// destructors of statics made before it was registered.
const std::string& folder() {
    static const std::string* const path = [] {
        const auto* created = new std::string(createFolder());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return created;
    }();
    return *path;
}

}  // namespace

std::string scratchPath(const std::string& name) {
    return folder() + "/" + name;
}

std::string writeScratch(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = scratchPath(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    if (size > 0) {
        std::fwrite(data, 1, size, file);
    }
    std::fclose(file);
    return path;
}

}  // namespace fuzzsupport
