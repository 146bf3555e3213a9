// Samples of one channel packed into a block: the form in which a version 2 session file
// keeps them, a row of `sample_blocks` per block (docs/session-file.md).
//
// A block holds the samples of one channel, in the order they were stored, under one
// declaration of the channel (its data type and conversion). Times are the first sample's
// time and then the distance from each sample to the next: one step when all distances are
// equal, otherwise 32-bit distances. A sample that would go back in time, or lie 2^32 ns or
// more after the one before, starts a new block, so the samples of a block are in time
// order. Raw values are the bytes of the channel's type, as the data source sent them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "store/sample_value.h"

namespace host {

// One sample as a session file gives it back; `raw` and `value` empty where the file has
// none (a call that could not be read, a conversion without a result).
struct StoredSample {
    int64_t timeNs = 0;
    std::optional<RawValue> raw;
    std::optional<double> value;
};

// A block as its row holds it. The spans point into memory the caller keeps.
struct EncodedBlock {
    uint32_t channelId = 0;
    std::optional<uint32_t> typeCode;  // empty: the channel was not declared, `raw` is NULL
    uint32_t count = 0;
    int64_t firstNs = 0;
    int64_t lastNs = 0;
    std::optional<int64_t> stepNs;                // all distances equal: no `timeDeltas`
    std::span<const uint8_t> timeDeltas;          // count - 1 little-endian uint32
    std::optional<std::span<const uint8_t>> raw;  // count samples of the type; empty: NULL
    std::span<const uint8_t> unreadable;          // little-endian uint32 positions, ascending
    std::optional<Coefficients> conversion;
};

// Collects the samples of one channel until the block is sealed.
class BlockBuilder {
  public:
    static constexpr uint32_t kMaxSamples = 4096;

    // The channel's declaration the block's samples belong to; the builder must be empty.
    void start(uint32_t channelId, std::optional<uint32_t> typeCode,
               const std::optional<Coefficients>& conversion);
    // Whether a sample at `timeNs` can follow in this block; a full block takes none.
    bool takes(uint64_t timeNs) const;
    // Appends a sample the block takes: `each` bytes at `bytes` (the type's size), or an
    // unreadable one when `bytes` is null.
    void add(uint64_t timeNs, const uint8_t* bytes);
    bool empty() const { return m_count == 0; }
    uint32_t size() const { return m_count; }
    // The block's row; valid until the next add or clear.
    EncodedBlock encoded() const;
    // Empties the block; its memory is kept for the next one unless `release`.
    void clear(bool release);
    // Bytes of memory the builder holds.
    size_t capacityBytes() const;

  private:
    uint32_t m_channelId = 0;
    std::optional<uint32_t> m_typeCode;
    std::optional<Coefficients> m_conversion;
    size_t m_each = 0;
    uint32_t m_count = 0;
    uint64_t m_firstNs = 0;
    uint64_t m_lastNs = 0;
    uint64_t m_stepNs = 0;
    bool m_regular = true;
    std::vector<uint8_t> m_deltas;
    std::vector<uint8_t> m_raw;
    std::vector<uint8_t> m_unreadable;
};

// Reads the samples of one block back in block order, from a copy of its row. Every length,
// position and type is checked against the block's count when it is made: a block that is
// not well formed (a damaged file) throws StoreError before any sample is read.
class BlockReader {
  public:
    explicit BlockReader(const EncodedBlock& block);

    // The next sample; false after the last.
    bool next(StoredSample& sample);

  private:
    // Times and values are worked out this many samples at a time, in plain loops.
    static constexpr uint32_t kChunk = 32;
    void decodeChunk();

    uint32_t m_count;
    uint32_t m_index = 0;
    uint32_t m_chunkBegin = 0;
    uint32_t m_chunkEnd = 0;
    std::optional<uint32_t> m_typeCode;
    size_t m_each;
    std::optional<uint64_t> m_stepNs;
    uint64_t m_timeNs;  // of the last sample worked out
    std::vector<uint8_t> m_deltas;
    std::vector<uint8_t> m_raw;
    std::vector<uint8_t> m_unreadable;
    size_t m_nextUnreadable = 0;  // index into the positions
    std::optional<Coefficients> m_conversion;
    std::array<int64_t, kChunk> m_times;
    std::array<double, kChunk> m_values;  // NaN: no value
};

}  // namespace host
