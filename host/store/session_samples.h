// The samples of a session file, whichever version of the file holds them: version 1 (a
// row per sample in `samples`) or version 2 (blocks per channel in `sample_blocks`, see
// docs/session-file.md). Everything that reads samples back goes through this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "store/sample_blocks.h"
#include "store/sqlite_db.h"

namespace host {

// The file format this host writes.
constexpr int kSessionFileVersion = 2;

// Host times a reader is after, inclusive; a side left open is unbounded. Only a hint: whole
// blocks outside it may be skipped, but samples near it still come, for the caller's exact
// test.
struct TimeRange {
    std::optional<int64_t> fromNs;
    std::optional<int64_t> toNs;
};

class SessionSamples {
  public:
    // `db` is an open session and outlives this. Throws StoreError when the file is not a
    // session, or one of a version this host does not read.
    explicit SessionSamples(Database& db);
    ~SessionSamples();
    SessionSamples(const SessionSamples&) = delete;
    SessionSamples& operator=(const SessionSamples&) = delete;

    int version() const { return m_version; }

    // The ids of the channels that have samples.
    std::set<uint32_t> channelsWithSamples();

    // The earliest time of any sample; empty when there are none.
    std::optional<int64_t> earliestTime();

    // Every channel that has samples, by ascending id: `begin` with the id, then each of its
    // samples in time order (ties in the order they were stored).
    void forEachByChannel(const std::function<void(uint32_t channelId)>& begin,
                          const std::function<void(const StoredSample&)>& sample);

    // The samples of `channels` in time order, `column` being the channel's first position
    // in `channels`; each channel's samples of one time in the order they were stored, and
    // channels of one time by column (in a version 1 file: all in the order stored).
    void forEachInTime(const std::vector<uint32_t>& channels, const TimeRange& range,
                       const std::function<void(size_t column, const StoredSample&)>& sample);

  private:
    class Cursor;
    std::unique_ptr<Cursor> cursor(uint32_t channelId, const TimeRange& range);

    Database& m_db;
    int m_version;
};

}  // namespace host
