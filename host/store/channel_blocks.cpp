// Open sample blocks by channel (see channel_blocks.h).
#include "store/channel_blocks.h"

namespace host {

void ChannelBlocks::declare(uint32_t channelId, const Declaration& declaration) {
    Channel* channel = find(channelId);
    if (channel == nullptr) {
        const size_t slot = m_channels.size();
        m_channels.emplace_back();
        if (channelId < kDirect) {
            m_direct[channelId] = static_cast<uint32_t>(slot + 1);
        } else {
            m_far[channelId] = slot;
        }
        channel = &m_channels.back();
    } else {
        seal(*channel);
    }
    channel->declaration = declaration;
    channel->sampleBytes = sampleSize(declaration.typeCode);
    const std::optional<uint32_t> typeCode =
        channel->sampleBytes != 0 ? std::optional<uint32_t>(declaration.typeCode) : std::nullopt;
    channel->block.start(channelId, typeCode, declaration.conversion);
}

ChannelBlocks::Channel* ChannelBlocks::find(uint32_t channelId) {
    if (channelId < kDirect) {
        const uint32_t slot = m_direct[channelId];
        return slot != 0 ? &m_channels[slot - 1] : nullptr;
    }
    const auto found = m_far.find(channelId);
    return found != m_far.end() ? &m_channels[found->second] : nullptr;
}

void ChannelBlocks::add(Channel& channel, uint64_t timeNs, const uint8_t* bytes) {
    if (!channel.block.takes(timeNs)) {
        seal(channel);
    }
    if (!channel.listed) {
        channel.listed = true;
        m_open.push_back(static_cast<size_t>(&channel - m_channels.data()));
    }
    channel.block.add(timeNs, bytes);
    if (++m_openSamples >= kOpenSamples) {
        sealAll();
    }
}

void ChannelBlocks::seal(Channel& channel) {
    if (channel.block.empty()) {
        return;
    }
    m_sink(channel.block.encoded());
    m_openSamples -= channel.block.size();
    // What a block grew to is kept for its next one, as long as all that is kept stays
    // below the bound: a channel that filled a block once is likely to again.
    const size_t grown = channel.block.capacityBytes();
    const bool release = m_keptBytes - channel.keptBytes + grown > kKeptBytes;
    channel.block.clear(release);
    m_keptBytes = m_keptBytes - channel.keptBytes + (release ? 0 : grown);
    channel.keptBytes = release ? 0 : grown;
}

void ChannelBlocks::sealAll() {
    for (const size_t slot : m_open) {
        seal(m_channels[slot]);
        m_channels[slot].listed = false;
    }
    m_open.clear();
}

void ChannelBlocks::discard() {
    for (const size_t slot : m_open) {
        m_channels[slot].block.clear(false);
        m_channels[slot].listed = false;
    }
    m_open.clear();
    m_openSamples = 0;
}

}  // namespace host
