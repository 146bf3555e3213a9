// The per-library runtime and the configuration loading shared by both families.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/own_library_name.h"
#include "common/sim_library.h"
#include "traffic/sim_config.h"

namespace cansim {

Runtime::Runtime(std::span<const FunctionInfo> functions, StatusDomain statuses)
    : m_name(ownLibraryName("cansim")), m_calls(functions, statuses) {}

void Runtime::reportConfigError(const std::string& message) {
    std::fprintf(stderr, "cansim: %s: %s\n", m_name.c_str(), message.c_str());
    std::lock_guard lock(m_errorMutex);
    m_lastError = message;
}

std::string Runtime::lastError() const {
    std::lock_guard lock(m_errorMutex);
    return m_lastError;
}

int applyConfigFile(Runtime& runtime, SimLibrary& library, const std::string& path) {
    SimConfig config;
    std::string error;
    if (!loadConfigFile(path, config, error)) {
        runtime.reportConfigError("CANSIM_CONFIG " + error);
        return CANSIM_E_CONFIG;
    }
    library.apply(config);
    return CANSIM_OK;
}

int applyEnvironmentConfig(Runtime& runtime, SimLibrary& library) {
    const char* path = std::getenv("CANSIM_CONFIG");
    if (path == nullptr || *path == '\0') {
        return CANSIM_OK;
    }
    return applyConfigFile(runtime, library, path);
}

std::size_t copyText(const std::string& text, char* buffer, std::size_t size) {
    if (buffer != nullptr && size != 0) {
        const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}

}  // namespace cansim
