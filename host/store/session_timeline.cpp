// Session start, UTC times, windows and statistics.
#include "store/session_timeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "store/channel_names.h"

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

SessionTimeline::SessionTimeline(const std::string& path)
    : m_db(path, Database::Mode::ReadOnly), m_samples(m_db) {
    std::optional<int64_t> start = m_samples.earliestTime();
    Statement others = m_db.prepare(
        "SELECT MIN(t) FROM (SELECT MIN(time_ns) AS t FROM events UNION ALL "
        "SELECT MIN(time_ns) FROM laps)");
    if (others.step() && !others.isNull(0)) {
        start = std::min(start.value_or(others.columnInt(0)), others.columnInt(0));
    }
    m_startNs = start.value_or(0);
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
    if (!window.fromSeconds && !window.toSeconds) {
        return true;
    }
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
    return m_samples.channelsWithSamples();
}

TimeRange SessionTimeline::rangeOf(const TimeWindow& window) const {
    // A microsecond of slack either way covers the rounding of seconds to nanoseconds; a
    // bound beyond the 64-bit range leaves that side open.
    const auto bound = [this](double seconds, double slackNs) -> std::optional<int64_t> {
        const double ns = std::floor(seconds * 1e9) + slackNs + static_cast<double>(m_startNs);
        if (!(ns > -9.2e18 && ns < 9.2e18)) {
            return std::nullopt;
        }
        return static_cast<int64_t>(ns);
    };
    TimeRange range;
    if (window.fromSeconds) {
        range.fromNs = bound(*window.fromSeconds, -1000.0);
    }
    if (window.toSeconds) {
        range.toNs = bound(*window.toSeconds, 1000.0);
    }
    return range;
}

void SessionTimeline::forEachSample(
    const std::vector<TimelineChannel>& channels, const TimeWindow& window,
    const std::function<void(int64_t, size_t, std::optional<double>)>& sample) {
    std::vector<uint32_t> ids;
    for (const TimelineChannel& c : channels) {
        ids.push_back(c.channelId);
    }
    m_samples.forEachInTime(ids, rangeOf(window), [&](size_t column, const StoredSample& s) {
        if (contains(window, s.timeNs)) {
            sample(s.timeNs, column, s.value);
        }
    });
}

std::vector<std::pair<uint32_t, ChannelStatistics>> SessionTimeline::statistics() {
    std::map<uint32_t, int64_t> periods;
    for (const TimelineChannel& c : channels()) {
        periods[c.channelId] = c.periodNs;
    }
    std::vector<std::pair<uint32_t, ChannelStatistics>> result;
    // Welford's running mean and squared deviations: one pass, no cancellation.
    double m2 = 0.0;
    int64_t first = 0, previous = 0;
    int64_t period = 0;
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
    bool firstOfChannel = false;
    m_samples.forEachByChannel(
        [&](uint32_t id) {
            finish();
            result.push_back({id, {}});
            m2 = 0.0;
            const auto found = periods.find(id);
            period = found != periods.end() ? found->second : 0;
            firstOfChannel = true;
        },
        [&](const StoredSample& sample) {
            const int64_t time = sample.timeNs;
            if (firstOfChannel) {
                first = previous = time;
                firstOfChannel = false;
            }
            ChannelStatistics& st = result.back().second;
            if (period > 0 && time - previous > 2 * period) {
                ++st.gaps;
                st.longestGapNs = std::max(st.longestGapNs, time - previous);
            }
            previous = time;
            if (!sample.value) {
                return;
            }
            const double value = *sample.value;
            ++st.count;
            const double delta = value - st.mean;
            st.mean += delta / static_cast<double>(st.count);
            m2 += delta * (value - st.mean);
        });
    finish();
    return result;
}

}  // namespace host
