// Declared sample sizes by channel (see channel_sizes.h).
#include "store/channel_sizes.h"

#include <algorithm>

#include "store/sample_value.h"

namespace host {

void ChannelSizes::declare(uint32_t channelId, uint32_t typeCode) {
    const auto each = static_cast<uint8_t>(sampleSize(typeCode));
    if (channelId < kDirect) {
        m_direct[channelId] = each;
    } else {
        m_others[channelId] = each;
    }
}

void ChannelSizes::clear() {
    std::fill(m_direct.begin(), m_direct.end(), uint8_t{0});
    m_others.clear();
}

bool ChannelSizes::fit(uint32_t channelId, uint32_t count, size_t size) const {
    size_t each = 0;
    if (channelId < kDirect) {
        each = m_direct[channelId];
    } else if (const auto found = m_others.find(channelId); found != m_others.end()) {
        each = found->second;
    }
    return sizeHoldsSamples(each, count, size);
}

}  // namespace host
