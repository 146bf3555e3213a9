// The control side of the simulated Vector driver: configuration from tests and the
// CANSIM_CONFIG file, and what tests read back.
#include "vector/vector_library.h"

namespace cansim::vector {
namespace {

const std::vector<CansimChannel> kDefaultChannels = {
    {vectorabi::kHardwareCanCaseXL, 1, 0x1},
    {vectorabi::kHardwareCanCaseXL, 1, 0x2},
};

}  // namespace

const std::vector<CansimChannel>& defaultChannels() {
    return kDefaultChannels;
}

void VectorLibrary::reset() {
    m_source.configure(SourceSpec{});
    m_source.setFlowWindow(0);
    std::lock_guard lock(m_mutex);
    for (Port& port : m_ports) {
        closePortLocked(port);
    }
    m_driverOpen = false;
    m_channels = kDefaultChannels;
    m_permissionSet = false;
    m_permission = 0;
    m_stampStart = 0;
    m_lastOpened = -1;
    m_sourcePort = -1;
    m_appName.clear();
    m_routing = Routing();
    m_transmitted.clear();
    m_stats = CansimStats{};
}

void VectorLibrary::apply(const SimConfig& config) {
    m_source.configure(config.source);
    std::lock_guard lock(m_mutex);
    m_channels = config.vectorChannels.value_or(kDefaultChannels);
    m_routing = Routing(config.map);
    m_sourcePort = -1;
}

uint32_t VectorLibrary::queueLevel() {
    std::lock_guard lock(m_mutex);
    const Port* port = findPort(m_lastOpened);
    return port == nullptr ? 0 : static_cast<uint32_t>(port->queue.size());
}

uint32_t VectorLibrary::transmitted(CansimTransmit* out, uint32_t capacity) {
    std::lock_guard lock(m_mutex);
    return m_transmitted.copy(out, capacity);
}

std::string VectorLibrary::appName() {
    std::lock_guard lock(m_mutex);
    return m_appName;
}

void VectorLibrary::stats(CansimStats& out) {
    {
        std::lock_guard lock(m_mutex);
        out = m_stats;
    }
    out.linesSkipped = m_source.skippedLines();
    out.sourceState = m_source.state();
}

int VectorLibrary::setChannels(std::span<const CansimChannel> channels) {
    if (channels.size() > kMaxChannels) {
        return CANSIM_E_INVALID_ARGUMENT;
    }
    std::lock_guard lock(m_mutex);
    m_channels.assign(channels.begin(), channels.end());
    return CANSIM_OK;
}

int VectorLibrary::setStampStart(uint32_t ticks) {
    std::lock_guard lock(m_mutex);
    m_stampStart = ticks;
    return CANSIM_OK;
}

int VectorLibrary::pushStatus(uint32_t, uint8_t) {
    return CANSIM_E_UNSUPPORTED;
}

int VectorLibrary::setPermission(uint32_t mask) {
    std::lock_guard lock(m_mutex);
    m_permissionSet = true;
    m_permission = mask;
    return CANSIM_OK;
}

}  // namespace cansim::vector
