// Time-based views of a recorded session: where it starts, its times as wall-clock UTC,
// channels chosen by name over a time window, and per-channel statistics.
//
// Host times are what the data source stamps: the adapter's time moved onto the UTC time
// of day at which its receive thread started, in nanoseconds. A session therefore keeps
// its wall-clock start as the UTC date of its creation (created_utc); a time of day more
// than 12 hours before the creation's is taken as the next day (midnight passed).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/session_samples.h"
#include "store/sqlite_db.h"
#include "store/trace_origin.h"

namespace host {

struct TimelineChannel {
    uint32_t channelId = 0;
    std::string name;
    std::string units;
    int64_t periodNs = 0;
    std::string identifier;
};

struct ChannelStatistics {
    uint64_t count = 0;
    double mean = 0.0;
    double stdDev = 0.0;  // population standard deviation of the converted values
    double rateHz = 0.0;  // samples per second between the first and last sample
    uint64_t gaps = 0;    // intervals longer than twice the channel's period
    int64_t longestGapNs = 0;
};

struct TimeWindow {
    std::optional<double> fromSeconds;  // from the session start, inclusive
    std::optional<double> toSeconds;    // inclusive
};

class SessionTimeline {
  public:
    // Throws StoreError when the file is not a session.
    explicit SessionTimeline(const std::string& path);

    // The earliest time of any sample, event or lap; 0 for an empty session.
    int64_t startNs() const { return m_startNs; }
    // "2026-12-13T04:21:33.123456789Z" for a host time.
    std::string utcText(int64_t hostTimeNs) const;
    // The same time in ns since the Unix epoch.
    int64_t utcNs(int64_t hostTimeNs) const;
    // Seconds from the session start, "12.345678".
    std::string secondsText(int64_t hostTimeNs) const;
    // Whether a host time lies in the window.
    bool contains(const TimeWindow& window, int64_t hostTimeNs) const;

    std::vector<TimelineChannel> channels();
    // The declared channels of those names or identifiers (case ignored when nothing
    // matches exactly), in the order given; throws std::runtime_error naming an unknown one
    // with the nearest names. All declared channels when `names` is empty.
    std::vector<TimelineChannel> channelsNamed(const std::vector<std::string>& names);
    // The ids of the channels that hold at least one sample.
    std::set<uint32_t> channelsWithSamples();

    // Samples of `channels` in time order, within `window`; each channel's in the order they
    // were stored where times tie.
    void forEachSample(const std::vector<TimelineChannel>& channels, const TimeWindow& window,
                       const std::function<void(int64_t timeNs, size_t column,
                                                std::optional<double> value)>& sample);
    // Statistics of every channel by id.
    std::vector<std::pair<uint32_t, ChannelStatistics>> statistics();

  private:
    // The window's host times, a little wider: what the file may skip unread.
    TimeRange rangeOf(const TimeWindow& window) const;

    Database m_db;
    SessionSamples m_samples;
    int64_t m_startNs = 0;
    int64_t m_midnightNs = 0;        // UTC midnight of the creation date, since the epoch
    int64_t m_createdDayTimeNs = 0;  // the creation's time of day
    std::optional<TraceOrigin> m_origin;
};

}  // namespace host
