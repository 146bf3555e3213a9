// Packing samples into blocks and reading them back (see sample_blocks.h).
#include "store/sample_blocks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "store/sqlite_db.h"

namespace host {
namespace {

// The file's arrays are little-endian, and so are the machines this host builds for; a
// sample's bytes are stored as the data source wrote them.
static_assert(std::endian::native == std::endian::little, "session blocks are little-endian");

constexpr uint64_t kMaxDelta = std::numeric_limits<uint32_t>::max();

void appendUint32(std::vector<uint8_t>& out, uint32_t value) {
    const size_t end = out.size();
    out.resize(end + sizeof value);
    std::memcpy(out.data() + end, &value, sizeof value);
}

uint32_t uint32At(std::span<const uint8_t> bytes, size_t index) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + 4 * index, sizeof value);
    return value;
}

[[noreturn]] void damaged(const EncodedBlock& block, const char* what) {
    throw StoreError("damaged sample block of channel " + std::to_string(block.channelId) + ": " +
                     what);
}

// The time of the last sample from the first and the distances, in unsigned arithmetic: a
// wrap-around is defined and caught by the comparison with the block's last time.
uint64_t lastTime(const EncodedBlock& block) {
    const auto first = static_cast<uint64_t>(block.firstNs);
    if (block.stepNs) {
        if (*block.stepNs < 0 || static_cast<uint64_t>(*block.stepNs) > kMaxDelta) {
            damaged(block, "step out of range");
        }
        return first + static_cast<uint64_t>(*block.stepNs) * (block.count - 1);
    }
    if (block.timeDeltas.size() != 4 * size_t{block.count - 1}) {
        damaged(block, "time distances do not match the sample count");
    }
    uint64_t time = first;
    for (uint32_t i = 0; i + 1 < block.count; ++i) {
        time += uint32At(block.timeDeltas, i);
    }
    return time;
}

}  // namespace

void BlockBuilder::start(uint32_t channelId, std::optional<uint32_t> typeCode,
                         const std::optional<Coefficients>& conversion) {
    m_channelId = channelId;
    m_typeCode = typeCode;
    m_conversion = conversion;
    m_each = typeCode ? sampleSize(*typeCode) : 0;
}

bool BlockBuilder::takes(uint64_t timeNs) const {
    return m_count == 0 ||
           (m_count < kMaxSamples && timeNs >= m_lastNs && timeNs - m_lastNs <= kMaxDelta);
}

void BlockBuilder::add(uint64_t timeNs, const uint8_t* bytes) {
    if (m_count == 0) {
        m_firstNs = timeNs;
        m_regular = true;
    } else {
        const uint64_t delta = timeNs - m_lastNs;
        if (m_count == 1) {
            m_stepNs = delta;
        } else if (m_regular && delta != m_stepNs) {
            // The distances are written out only once they differ: a regular block needs
            // its step alone.
            m_regular = false;
            for (uint32_t i = 1; i < m_count; ++i) {
                appendUint32(m_deltas, static_cast<uint32_t>(m_stepNs));
            }
        }
        if (!m_regular) {
            appendUint32(m_deltas, static_cast<uint32_t>(delta));
        }
    }
    m_lastNs = timeNs;
    const size_t end = m_raw.size();
    m_raw.resize(end + m_each);
    if (bytes != nullptr) {
        std::memcpy(m_raw.data() + end, bytes, m_each);
    } else if (m_typeCode) {
        // A channel never declared has no raw values at all, so no positions either.
        appendUint32(m_unreadable, m_count);
        std::memset(m_raw.data() + end, 0, m_each);
    }
    ++m_count;
}

EncodedBlock BlockBuilder::encoded() const {
    EncodedBlock block;
    block.channelId = m_channelId;
    block.typeCode = m_typeCode;
    block.count = m_count;
    block.firstNs = static_cast<int64_t>(m_firstNs);
    block.lastNs = static_cast<int64_t>(m_lastNs);
    if (m_regular) {
        block.stepNs = m_count > 1 ? static_cast<int64_t>(m_stepNs) : 0;
    } else {
        block.timeDeltas = m_deltas;
    }
    if (m_typeCode) {
        block.raw = std::span<const uint8_t>(m_raw);
    }
    block.unreadable = m_unreadable;
    block.conversion = m_conversion;
    return block;
}

void BlockBuilder::clear(bool release) {
    m_count = 0;
    if (release) {
        std::vector<uint8_t>().swap(m_deltas);
        std::vector<uint8_t>().swap(m_raw);
        std::vector<uint8_t>().swap(m_unreadable);
    } else {
        m_deltas.clear();
        m_raw.clear();
        m_unreadable.clear();
    }
}

size_t BlockBuilder::capacityBytes() const {
    return m_deltas.capacity() + m_raw.capacity() + m_unreadable.capacity();
}

BlockReader::BlockReader(const EncodedBlock& block)
    : m_count(block.count),
      m_typeCode(block.typeCode),
      m_each(block.typeCode ? sampleSize(*block.typeCode) : 0),
      m_timeNs(static_cast<uint64_t>(block.firstNs)),
      m_conversion(block.conversion) {
    if (block.count == 0 || block.count > BlockBuilder::kMaxSamples) {
        damaged(block, "sample count out of range");
    }
    if (block.typeCode.has_value() != block.raw.has_value() || (block.typeCode && m_each == 0)) {
        damaged(block, "unknown data type");
    }
    if (block.raw && block.raw->size() != m_each * block.count) {
        damaged(block, "raw values do not match the sample count");
    }
    const uint64_t last = lastTime(block);
    if (static_cast<int64_t>(last) != block.lastNs || block.lastNs < block.firstNs) {
        damaged(block, "times do not end at the last time");
    }
    if (block.unreadable.size() % 4 != 0) {
        damaged(block, "unreadable positions are not whole");
    }
    for (size_t i = 0; i < block.unreadable.size() / 4; ++i) {
        const uint32_t position = uint32At(block.unreadable, i);
        if (position >= block.count || (i > 0 && position <= uint32At(block.unreadable, i - 1))) {
            damaged(block, "unreadable positions out of order");
        }
    }
    if (block.stepNs) {
        m_stepNs = static_cast<uint64_t>(*block.stepNs);
    } else {
        m_deltas.assign(block.timeDeltas.begin(), block.timeDeltas.end());
    }
    if (block.raw) {
        m_raw.assign(block.raw->begin(), block.raw->end());
    }
    m_unreadable.assign(block.unreadable.begin(), block.unreadable.end());
}

namespace {

// Converts `count` samples of type T at `raw`.
template <typename T>
void convert(const uint8_t* raw, uint32_t count, const Coefficients& c, double* out) {
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = convertedOrNaN(c, static_cast<double>(detail::load<T>(raw + sizeof(T) * i)));
    }
}

}  // namespace

void BlockReader::decodeChunk() {
    m_chunkBegin = m_index;
    m_chunkEnd = std::min(m_count, m_index + kChunk);
    const uint32_t count = m_chunkEnd - m_chunkBegin;
    // Unsigned: wrap-around is defined, and the constructor checked where the times end.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = m_chunkBegin + i;
        if (index > 0) {
            m_timeNs += m_stepNs ? *m_stepNs : uint32At(m_deltas, index - 1);
        }
        m_times[i] = static_cast<int64_t>(m_timeNs);
    }
    if (!m_typeCode || !m_conversion) {
        m_values.fill(std::numeric_limits<double>::quiet_NaN());
        return;
    }
    const uint8_t* raw = m_raw.data() + m_each * m_chunkBegin;
    switch (*m_typeCode) {
        case 0:
            return convert<int8_t>(raw, count, *m_conversion, m_values.data());
        case 1:
            return convert<uint8_t>(raw, count, *m_conversion, m_values.data());
        case 2:
            return convert<int16_t>(raw, count, *m_conversion, m_values.data());
        case 3:
            return convert<uint16_t>(raw, count, *m_conversion, m_values.data());
        case 4:
            return convert<int32_t>(raw, count, *m_conversion, m_values.data());
        case 5:
            return convert<uint32_t>(raw, count, *m_conversion, m_values.data());
        default:
            return convert<float>(raw, count, *m_conversion, m_values.data());
    }
}

bool BlockReader::next(StoredSample& sample) {
    if (m_index == m_chunkEnd) {
        if (m_index == m_count) {
            return false;
        }
        decodeChunk();
    }
    const uint32_t i = m_index - m_chunkBegin;
    sample.timeNs = m_times[i];
    const bool unreadable = !m_typeCode || (m_nextUnreadable < m_unreadable.size() / 4 &&
                                            uint32At(m_unreadable, m_nextUnreadable) == m_index);
    if (unreadable) {
        m_nextUnreadable += m_typeCode ? 1 : 0;
        sample.raw.reset();
        sample.value.reset();
    } else {
        sample.raw = rawOf(*m_typeCode, m_raw.data() + m_each * m_index);
        sample.value = std::isnan(m_values[i]) ? std::nullopt : std::optional<double>(m_values[i]);
    }
    ++m_index;
    return true;
}

}  // namespace host
