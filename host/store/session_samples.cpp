// Reading samples of either file version (see session_samples.h).
#include "store/session_samples.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "store/time_merge.h"

namespace host {
namespace {

constexpr int64_t kEarliest = std::numeric_limits<int64_t>::min();
constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();

// Version 1 files never set user_version; version 2 sets it to 2.
int detectVersion(Database& db) {
    // Fails early, with SQLite's own words, on a file that is not a session.
    Statement probe = db.prepare("SELECT COUNT(*) FROM channels, session");
    probe.step();
    Statement userVersion = db.prepare("PRAGMA user_version");
    const int64_t stored = userVersion.step() ? userVersion.columnInt(0) : 0;
    if (stored == 0) {
        db.prepare("SELECT channel_id, time_ns, raw, value FROM samples LIMIT 0").step();
        return 1;
    }
    if (stored != kSessionFileVersion) {
        throw StoreError("the session file is of version " + std::to_string(stored) +
                         "; this cds-host reads versions 1 and " +
                         std::to_string(kSessionFileVersion));
    }
    return kSessionFileVersion;
}

// A version 1 row's columns `first` (time_ns), `first + 1` (raw), `first + 2` (value).
StoredSample rowSample(const Statement& s, int first) {
    StoredSample sample;
    sample.timeNs = s.columnInt(first);
    if (!s.isNull(first + 1)) {
        RawValue raw;
        raw.isFloat = s.isReal(first + 1);
        raw.isFloat ? (raw.real = s.columnDouble(first + 1))
                    : (raw.integer = s.columnInt(first + 1));
        sample.raw = raw;
    }
    if (!s.isNull(first + 2)) {
        sample.value = s.columnDouble(first + 2);
    }
    return sample;
}

constexpr const char* kBlockColumns =
    "SELECT type_code, sample_count, first_ns, last_ns, step_ns, time_deltas, raw, unreadable, "
    "c0, c1, c2, c3, c4, c5 FROM sample_blocks "
    "WHERE channel_id = ?1 AND last_ns >= ?2 AND first_ns <= ?3 ORDER BY block_id";

// The block of the row `s` stands on (kBlockColumns); its spans point into the row. Values
// that cannot be a block's are refused here, before any narrowing.
EncodedBlock blockOfRow(const Statement& s, uint32_t channelId) {
    EncodedBlock block;
    block.channelId = channelId;
    const int64_t count = s.columnInt(1);
    const int64_t typeCode = s.columnInt(0);
    if (count < 1 || count > BlockBuilder::kMaxSamples || typeCode < 0 ||
        typeCode > std::numeric_limits<uint32_t>::max()) {
        throw StoreError("damaged sample block of channel " + std::to_string(channelId) +
                         ": sample count or data type out of range");
    }
    block.count = static_cast<uint32_t>(count);
    if (!s.isNull(0)) {
        block.typeCode = static_cast<uint32_t>(typeCode);
        block.raw = s.columnBlob(6);
    }
    block.firstNs = s.columnInt(2);
    block.lastNs = s.columnInt(3);
    if (!s.isNull(4)) {
        block.stepNs = s.columnInt(4);
    }
    block.timeDeltas = s.columnBlob(5);
    block.unreadable = s.columnBlob(7);
    bool converted = true;
    Coefficients c{};
    for (int i = 0; i < 6; ++i) {
        converted = converted && !s.isNull(8 + i);
        c[static_cast<size_t>(i)] = s.columnDouble(8 + i);
    }
    if (converted) {
        block.conversion = c;
    }
    return block;
}

}  // namespace

// One channel's samples of a version 2 file in time order. Blocks are in time order inside;
// when each also starts no earlier than the one before ends (the rule, unless time went back
// while recording), they are read one at a time. Otherwise the channel's samples are read
// whole and put in time order, ties kept in the order they were stored.
class SessionSamples::Cursor {
  public:
    Cursor(Database& db, uint32_t channelId, const TimeRange& range)
        : m_channelId(channelId), m_blocks(db.prepare(kBlockColumns)) {
        Statement spans = db.prepare(
            "SELECT first_ns, last_ns FROM sample_blocks "
            "WHERE channel_id = ?1 AND last_ns >= ?2 AND first_ns <= ?3 ORDER BY block_id");
        bindRange(spans, range);
        bool ordered = true;
        std::optional<int64_t> previousLast;
        while (ordered && spans.step()) {
            ordered = !previousLast || spans.columnInt(0) >= *previousLast;
            previousLast = spans.columnInt(1);
        }
        bindRange(m_blocks, range);
        if (!ordered) {
            readWhole();
        }
    }

    const StoredSample& current() const { return m_current; }
    int64_t timeNs() const { return m_current.timeNs; }

    bool next() {
        if (m_whole) {
            if (m_position == m_sorted.size()) {
                return false;
            }
            m_current = m_sorted[m_position++];
            return true;
        }
        while (!m_reader || !m_reader->next(m_current)) {
            if (!m_blocks.step()) {
                return false;
            }
            m_reader.emplace(blockOfRow(m_blocks, m_channelId));
        }
        return true;
    }

  private:
    void bindRange(Statement& s, const TimeRange& range) const {
        s.bind(1, static_cast<int64_t>(m_channelId))
            .bind(2, range.fromNs.value_or(kEarliest))
            .bind(3, range.toNs.value_or(kLatest));
    }

    void readWhole() {
        m_whole = true;
        StoredSample sample;
        while (m_blocks.step()) {
            BlockReader reader(blockOfRow(m_blocks, m_channelId));
            while (reader.next(sample)) {
                m_sorted.push_back(sample);
            }
        }
        std::stable_sort(
            m_sorted.begin(), m_sorted.end(),
            [](const StoredSample& a, const StoredSample& b) { return a.timeNs < b.timeNs; });
    }

    const uint32_t m_channelId;
    Statement m_blocks;
    std::optional<BlockReader> m_reader;
    StoredSample m_current;
    bool m_whole = false;
    std::vector<StoredSample> m_sorted;
    size_t m_position = 0;
};

SessionSamples::SessionSamples(Database& db) : m_db(db), m_version(detectVersion(db)) {}

SessionSamples::~SessionSamples() = default;

std::unique_ptr<SessionSamples::Cursor> SessionSamples::cursor(uint32_t channelId,
                                                               const TimeRange& range) {
    return std::make_unique<Cursor>(m_db, channelId, range);
}

std::set<uint32_t> SessionSamples::channelsWithSamples() {
    Statement s = m_db.prepare(m_version == 1 ? "SELECT DISTINCT channel_id FROM samples"
                                              : "SELECT DISTINCT channel_id FROM sample_blocks");
    std::set<uint32_t> ids;
    while (s.step()) {
        ids.insert(static_cast<uint32_t>(s.columnInt(0)));
    }
    return ids;
}

std::optional<int64_t> SessionSamples::earliestTime() {
    Statement s = m_db.prepare(m_version == 1 ? "SELECT MIN(time_ns) FROM samples"
                                              : "SELECT MIN(first_ns) FROM sample_blocks");
    return s.step() && !s.isNull(0) ? std::optional<int64_t>(s.columnInt(0)) : std::nullopt;
}

void SessionSamples::forEachByChannel(const std::function<void(uint32_t)>& begin,
                                      const std::function<void(const StoredSample&)>& sample) {
    if (m_version == 1) {
        Statement s = m_db.prepare(
            "SELECT channel_id, time_ns, raw, value FROM samples "
            "ORDER BY channel_id, time_ns, rowid");
        std::optional<uint32_t> current;
        while (s.step()) {
            const auto id = static_cast<uint32_t>(s.columnInt(0));
            if (current != id) {
                current = id;
                begin(id);
            }
            sample(rowSample(s, 1));
        }
        return;
    }
    Statement ids = m_db.prepare("SELECT DISTINCT channel_id FROM sample_blocks ORDER BY 1");
    while (ids.step()) {
        const auto id = static_cast<uint32_t>(ids.columnInt(0));
        begin(id);
        const std::unique_ptr<Cursor> samples = cursor(id, {});
        while (samples->next()) {
            sample(samples->current());
        }
    }
}

void SessionSamples::forEachInTime(const std::vector<uint32_t>& channels, const TimeRange& range,
                                   const std::function<void(size_t, const StoredSample&)>& sample) {
    // A channel named twice feeds its first column only.
    std::vector<std::pair<uint32_t, size_t>> firstColumns;
    for (size_t column = 0; column < channels.size(); ++column) {
        if (std::none_of(firstColumns.begin(), firstColumns.end(),
                         [&](const auto& seen) { return seen.first == channels[column]; })) {
            firstColumns.emplace_back(channels[column], column);
        }
    }
    if (m_version == 1) {
        Statement s = m_db.prepare(
            "SELECT channel_id, time_ns, raw, value FROM samples "
            "WHERE time_ns BETWEEN ?1 AND ?2 ORDER BY time_ns, rowid");
        s.bind(1, range.fromNs.value_or(kEarliest)).bind(2, range.toNs.value_or(kLatest));
        const std::unordered_map<uint32_t, size_t> columns(firstColumns.begin(),
                                                           firstColumns.end());
        while (s.step()) {
            const auto found = columns.find(static_cast<uint32_t>(s.columnInt(0)));
            if (found != columns.end()) {
                sample(found->second, rowSample(s, 1));
            }
        }
        return;
    }
    std::vector<std::unique_ptr<Cursor>> cursors;
    std::vector<std::pair<size_t, Cursor*>> streams;
    for (const auto& [id, column] : firstColumns) {
        cursors.push_back(cursor(id, range));
        streams.emplace_back(column, cursors.back().get());
    }
    mergeByTime(streams, channels.size(),
                [&](size_t column, const Cursor& c) { sample(column, c.current()); });
}

}  // namespace host
