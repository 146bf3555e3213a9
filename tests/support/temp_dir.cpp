#include "temp_dir.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

#ifdef _WIN32
// A new directory under `root` whose name no other test program has taken. Windows has no
// mkdtemp: create_directory reports whether this call made the directory.
std::string makeUniqueDirectory(const std::filesystem::path& root) {
    static std::atomic<unsigned> s_counter{0};
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            root / ("cds-" + std::to_string(entropy()) + "-" + std::to_string(++s_counter));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            return candidate.string();
        }
    }
    return {};
}

// An empty value removes a variable on Windows: the C runtime keeps no empty variables.
void setVariable(const char* name, const char* value) {
    _putenv_s(name, value);
}

void removeVariable(const char* name) {
    _putenv_s(name, "");
}
#else
std::string makeUniqueDirectory(const std::filesystem::path& root) {
    std::string pattern = (root / "cds-XXXXXX").string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void setVariable(const char* name, const char* value) {
    setenv(name, value, 1);
}

void removeVariable(const char* name) {
    unsetenv(name);
}
#endif

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("CDS_TEST_TMP");
    std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    m_path = makeUniqueDirectory(root);
    if (m_path.empty()) {
        throw std::runtime_error("cannot create a temporary directory under " + root.string());
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::file(const std::string& name) const {
    return m_path + "/" + name;
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    const std::string path = file(name);
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_hadOld = old != nullptr;
    if (m_hadOld) {
        m_old = old;
    }
    if (value != nullptr) {
        setVariable(name, value);
    } else {
        removeVariable(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (m_hadOld) {
        setVariable(m_name.c_str(), m_old.c_str());
    } else {
        removeVariable(m_name.c_str());
    }
}

}  // namespace testsupport
