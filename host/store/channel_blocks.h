// The open sample block of every declared channel of a session, on the store's side: samples
// go into their channel's block, and a block is handed to the sink (which writes its row)
// when it is full, when the next sample cannot follow in it, when its channel is declared
// anew, or when the owner seals them all (before each commit).
//
// Memory stays bounded whatever the data source sends: at most kOpenSamples samples wait in
// open blocks (more seal them all), and the memory kept for the next blocks after a seal is
// held below kKeptBytes. Channel ids below kDirect are found by a direct index, the rest in a
// map. Not thread-safe: the session store calls it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "store/sample_blocks.h"

namespace host {

class ChannelBlocks {
  public:
    static constexpr uint32_t kDirect = 1u << 16;
    static constexpr size_t kOpenSamples = size_t{1} << 21;
    static constexpr size_t kKeptBytes = size_t{32} << 20;

    struct Declaration {
        uint32_t typeCode = 0;
        uint64_t periodNs = 0;
        std::optional<Coefficients> conversion;
    };
    struct Channel {
        Declaration declaration;
        size_t sampleBytes = 0;  // of the declared type; 0 for an unknown type
        BlockBuilder block;
        size_t keptBytes = 0;  // the block's memory as counted in the total
        bool listed = false;   // in the list of open blocks
    };
    using Sink = std::function<void(const EncodedBlock&)>;

    explicit ChannelBlocks(Sink sink) : m_sink(std::move(sink)) {}

    // A later declaration of a channel replaces the earlier one; its open block is sealed
    // first.
    void declare(uint32_t channelId, const Declaration& declaration);
    // The declared channel, or null.
    Channel* find(uint32_t channelId);
    // Appends a sample of `channel` (one of this object's): `channel.sampleBytes` bytes at
    // `bytes`, or an unreadable sample when `bytes` is null.
    void add(Channel& channel, uint64_t timeNs, const uint8_t* bytes);
    void sealAll();
    // Forgets every open block unwritten (after a failed write).
    void discard();

  private:
    void seal(Channel& channel);

    const Sink m_sink;
    std::vector<uint32_t> m_direct = std::vector<uint32_t>(kDirect);  // slot + 1; 0: none
    std::unordered_map<uint32_t, size_t> m_far;
    std::vector<Channel> m_channels;
    std::vector<size_t> m_open;  // slots whose block holds samples
    size_t m_openSamples = 0;
    size_t m_keptBytes = 0;
};

}  // namespace host
