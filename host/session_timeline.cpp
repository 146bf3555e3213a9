// Session start, UTC times, windows and statistics.
#include "session_timeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "channel_names.h"

namespace host {
namespace {

constexpr int64_t kSecondNs = 1000000000;
constexpr int64_t kDayNs = 86400 * kSecondNs;

// "YYYY-MM-DDTHH:MM:SS.sssZ" -> UTC midnight of that date and the time of day, in ns.
bool parseCreated(const std::string& text, int64_t& midnightNs, int64_t& dayTimeNs) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0.0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf", &year, &month, &day, &hour, &minute,
                    &second) != 6) {
        return false;
    }
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) {
        return false;
    }
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    midnightNs = static_cast<int64_t>(days) * kDayNs;
    dayTimeNs = (static_cast<int64_t>(hour) * 3600 + minute * 60) * kSecondNs +
                static_cast<int64_t>(second * 1e9);
    return true;
}

}  // namespace

SessionTimeline::SessionTimeline(const std::string& path) : m_db(path, Database::Mode::ReadOnly) {
    Statement start = m_db.prepare(
        "SELECT MIN(t) FROM (SELECT MIN(time_ns) AS t FROM samples UNION ALL "
        "SELECT MIN(time_ns) FROM events UNION ALL SELECT MIN(time_ns) FROM laps)");
    if (start.step() && !start.isNull(0)) {
        m_startNs = start.columnInt(0);
    }
    Statement created = m_db.prepare("SELECT created_utc FROM session LIMIT 1");
    if (created.step() && !created.isNull(0)) {
        parseCreated(created.columnText(0), m_midnightNs, m_createdDayTimeNs);
    }
    m_origin = readTraceOrigin(m_db);
}

int64_t SessionTimeline::utcNs(int64_t hostTimeNs) const {
    if (m_origin) {
        // A replayed trace keeps its own calendar.
        return m_origin->startUtcNs + (hostTimeNs - m_origin->hostTimeNs);
    }
    int64_t midnight = m_midnightNs + (hostTimeNs / kDayNs) * kDayNs;
    const int64_t dayTime = hostTimeNs % kDayNs;
    if (dayTime < m_createdDayTimeNs - kDayNs / 2) {
        midnight += kDayNs;
    }
    return midnight + std::max<int64_t>(dayTime, 0);
}

std::string SessionTimeline::utcText(int64_t hostTimeNs) const {
    const int64_t utc = utcNs(hostTimeNs);
    const int64_t midnight = utc / kDayNs * kDayNs - (utc % kDayNs < 0 ? kDayNs : 0);
    const int64_t dayTime = utc - midnight;
    const std::chrono::sys_days days{std::chrono::days{midnight / kDayNs}};
    const std::chrono::year_month_day date{days};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%09lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()),
                  static_cast<long long>(dayTime / (3600 * kSecondNs)),
                  static_cast<long long>(dayTime / (60 * kSecondNs) % 60),
                  static_cast<long long>(dayTime / kSecondNs % 60),
                  static_cast<long long>(dayTime % kSecondNs));
    return text;
}

std::string SessionTimeline::secondsText(int64_t hostTimeNs) const {
    const int64_t offset = hostTimeNs - m_startNs;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%09lld", offset < 0 ? "-" : "",
                  static_cast<long long>(std::llabs(offset) / kSecondNs),
                  static_cast<long long>(std::llabs(offset) % kSecondNs));
    return text;
}

bool SessionTimeline::contains(const TimeWindow& window, int64_t hostTimeNs) const {
    const double seconds = static_cast<double>(hostTimeNs - m_startNs) / 1e9;
    return (!window.fromSeconds || seconds >= *window.fromSeconds) &&
           (!window.toSeconds || seconds <= *window.toSeconds);
}

std::vector<TimelineChannel> SessionTimeline::channels() {
    std::vector<TimelineChannel> channels;
    Statement s = m_db.prepare(
        "SELECT channel_id, name, units, period_ns, identifier FROM channels ORDER BY channel_id");
    while (s.step()) {
        channels.push_back({static_cast<uint32_t>(s.columnInt(0)), s.columnText(1), s.columnText(2),
                            s.columnInt(3), s.columnText(4)});
    }
    return channels;
}

std::vector<TimelineChannel> SessionTimeline::channelsNamed(const std::vector<std::string>& names) {
    std::vector<TimelineChannel> all = channels();
    if (names.empty()) {
        return all;
    }
    std::vector<NamedChannel> named;
    for (const TimelineChannel& c : all) {
        named.push_back({c.name, c.identifier});
    }
    std::vector<TimelineChannel> chosen;
    for (const std::string& name : names) {
        const std::optional<size_t> found = findChannel(named, name);
        if (!found) {
            std::string suggestion;
            for (const std::string& near : nearestNames(named, name)) {
                suggestion += (suggestion.empty() ? "; nearest: " : ", ") + near;
            }
            throw std::runtime_error("the session has no channel named '" + name + "'" +
                                     suggestion);
        }
        chosen.push_back(all[*found]);
    }
    return chosen;
}

std::set<uint32_t> SessionTimeline::channelsWithSamples() {
    std::set<uint32_t> ids;
    Statement s = m_db.prepare("SELECT DISTINCT channel_id FROM samples");
    while (s.step()) {
        ids.insert(static_cast<uint32_t>(s.columnInt(0)));
    }
    return ids;
}

void SessionTimeline::forEachSample(
    const std::vector<TimelineChannel>& channels, const TimeWindow& window,
    const std::function<void(int64_t, size_t, std::optional<double>)>& sample) {
    std::map<uint32_t, size_t> column;
    for (size_t i = 0; i < channels.size(); ++i) {
        column.emplace(channels[i].channelId, i);
    }
    Statement s =
        m_db.prepare("SELECT channel_id, time_ns, value FROM samples ORDER BY time_ns, rowid");
    while (s.step()) {
        const auto found = column.find(static_cast<uint32_t>(s.columnInt(0)));
        const int64_t time = s.columnInt(1);
        if (found == column.end() || !contains(window, time)) {
            continue;
        }
        sample(time, found->second,
               s.isNull(2) ? std::nullopt : std::optional<double>(s.columnDouble(2)));
    }
}

std::vector<std::pair<uint32_t, ChannelStatistics>> SessionTimeline::statistics() {
    std::map<uint32_t, int64_t> periods;
    for (const TimelineChannel& c : channels()) {
        periods[c.channelId] = c.periodNs;
    }
    std::vector<std::pair<uint32_t, ChannelStatistics>> result;
    Statement s = m_db.prepare(
        "SELECT channel_id, time_ns, value FROM samples ORDER BY channel_id, time_ns, rowid");
    // Welford's running mean and squared deviations: one pass, no cancellation.
    double m2 = 0.0;
    int64_t first = 0, previous = 0;
    const auto finish = [&] {
        if (result.empty()) {
            return;
        }
        ChannelStatistics& st = result.back().second;
        st.stdDev = st.count > 0 ? std::sqrt(m2 / static_cast<double>(st.count)) : 0.0;
        st.rateHz = previous > first ? static_cast<double>(st.count - 1) * 1e9 /
                                           static_cast<double>(previous - first)
                                     : 0.0;
    };
    while (s.step()) {
        const auto id = static_cast<uint32_t>(s.columnInt(0));
        const int64_t time = s.columnInt(1);
        if (result.empty() || result.back().first != id) {
            finish();
            result.push_back({id, {}});
            m2 = 0.0;
            first = previous = time;
        }
        ChannelStatistics& st = result.back().second;
        const int64_t period = periods.count(id) != 0 ? periods[id] : 0;
        if (period > 0 && time - previous > 2 * period) {
            ++st.gaps;
            st.longestGapNs = std::max(st.longestGapNs, time - previous);
        }
        previous = time;
        if (s.isNull(2)) {
            continue;
        }
        const double value = s.columnDouble(2);
        ++st.count;
        const double delta = value - st.mean;
        st.mean += delta / static_cast<double>(st.count);
        m2 += delta * (value - st.mean);
    }
    finish();
    return result;
}

}  // namespace host
