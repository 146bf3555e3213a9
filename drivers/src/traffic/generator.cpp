// The synthetic frame generator.
#include "traffic/generator.h"

#include <algorithm>
#include <limits>

namespace cansim {

Generator::Generator(GeneratorSpec spec)
    : m_spec(std::move(spec)), m_random(m_spec.seed != 0 ? m_spec.seed : 1) {
    m_spec.ratePerSecond = std::clamp<uint64_t>(m_spec.ratePerSecond, 1, kMaxRate);
    m_spec.dlc = std::min<uint8_t>(m_spec.dlc, 8);
}

uint64_t Generator::offsetNs(uint64_t index) const {
    // Whole seconds and the remainder separately, so that index * 10^9 cannot overflow.
    const uint64_t rate = m_spec.ratePerSecond;
    const uint64_t seconds = index / rate;
    const uint64_t rest = (index % rate) * 1000000000u / rate;
    if (seconds > (std::numeric_limits<uint64_t>::max() - rest) / 1000000000u) {
        return std::numeric_limits<uint64_t>::max();
    }
    return seconds * 1000000000u + rest;
}

bool Generator::next(SourceFrame& frame) {
    if (m_spec.ids.empty() || (m_spec.count != 0 && m_index >= m_spec.count)) {
        return false;
    }
    frame = SourceFrame{};
    const std::size_t nameLength = std::min(m_spec.interfaceName.size(), kMaxInterfaceName);
    std::copy_n(m_spec.interfaceName.begin(), nameLength, frame.interfaceName.begin());
    frame.id = m_spec.ids[m_index % m_spec.ids.size()];
    frame.dlc = m_spec.dlc;
    frame.offsetNs = offsetNs(m_index);
    uint64_t bytes = 0;
    switch (m_spec.payload) {
        case Payload::kCounter:
            bytes = m_index;
            break;
        case Payload::kRandom:
            m_random ^= m_random << 13;
            m_random ^= m_random >> 7;
            m_random ^= m_random << 17;
            bytes = m_random;
            break;
        case Payload::kFixed:
            frame.data = m_spec.fixed;
            break;
    }
    if (m_spec.payload != Payload::kFixed) {
        for (std::size_t i = 0; i < frame.data.size(); ++i) {
            frame.data[i] = static_cast<uint8_t>(bytes >> (8 * i));
        }
    }
    ++m_index;
    return true;
}

}  // namespace cansim
