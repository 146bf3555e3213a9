// Reading a session file back.
#include "session_reader.h"

#include <charconv>
#include <map>

namespace host {

std::string formatReal(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

SessionReader::SessionReader(const std::string& path) : m_db(path, Database::Mode::ReadOnly) {
    // Fails early, with SQLite's own words, on a file that is not a session.
    Statement probe = m_db.prepare("SELECT COUNT(*) FROM channels, session");
    probe.step();
}

std::vector<ChannelSummary> SessionReader::declaredChannels() {
    std::vector<ChannelSummary> channels;
    Statement s = m_db.prepare(
        "SELECT c.channel_id, c.identifier, c.name, c.units, c.group_name, c.description, "
        "c.type_code, v.c0, v.c1, v.c2, v.c3, v.c4, v.c5 FROM channels c "
        "LEFT JOIN conversions v ON v.name = c.conversion ORDER BY c.channel_id");
    while (s.step()) {
        ChannelSummary c;
        c.channelId = static_cast<uint32_t>(s.columnInt(0));
        c.identifier = s.columnText(1);
        c.name = s.columnText(2);
        c.units = s.columnText(3);
        c.group = s.columnText(4);
        c.description = s.columnText(5);
        c.typeCode = static_cast<uint32_t>(s.columnInt(6));
        if (!s.isNull(7)) {
            Coefficients k{};
            for (size_t i = 0; i < k.size(); ++i) {
                k[i] = s.columnDouble(static_cast<int>(7 + i));
            }
            c.conversion = k;
        }
        channels.push_back(std::move(c));
    }
    return channels;
}

SessionSummary SessionReader::summarize() {
    SessionSummary summary;
    std::map<uint32_t, ChannelSummary> byId;
    for (ChannelSummary& c : declaredChannels()) {
        byId[c.channelId] = std::move(c);
    }
    struct Extent {
        int64_t firstTime = 0, lastTime = 0;
    };
    std::map<uint32_t, Extent> extents;
    // One pass in insertion order: ties in time keep the first and the last written.
    Statement s = m_db.prepare("SELECT channel_id, time_ns, value FROM samples ORDER BY rowid");
    while (s.step()) {
        const auto id = static_cast<uint32_t>(s.columnInt(0));
        ChannelSummary& c = byId[id];
        c.channelId = id;
        ++c.count;
        if (s.isNull(2)) {
            continue;
        }
        const int64_t t = s.columnInt(1);
        const double v = s.columnDouble(2);
        Extent& e = extents[id];
        if (!c.first || t < e.firstTime) {
            c.first = v;
            e.firstTime = t;
        }
        if (!c.last || t >= e.lastTime) {
            c.last = v;
            e.lastTime = t;
        }
        c.min = c.min ? std::min(*c.min, v) : v;
        c.max = c.max ? std::max(*c.max, v) : v;
    }
    for (auto& [id, c] : byId) {
        summary.channels.push_back(std::move(c));
    }
    const auto count = [this](const char* sql) {
        Statement q = m_db.prepare(sql);
        return q.step() ? static_cast<uint64_t>(q.columnInt(0)) : 0;
    };
    summary.events = count("SELECT COUNT(*) FROM events");
    summary.laps = count("SELECT COUNT(*) FROM laps");
    summary.records = count("SELECT COUNT(*) FROM records");
    return summary;
}

void SessionReader::forEachSample(const std::function<void(const ChannelSummary&)>& begin,
                                  const std::function<void(const SampleRow&)>& row) {
    std::map<uint32_t, ChannelSummary> byId;
    for (ChannelSummary& c : declaredChannels()) {
        byId[c.channelId] = std::move(c);
    }
    Statement s = m_db.prepare(
        "SELECT channel_id, time_ns, raw, value FROM samples ORDER BY channel_id, time_ns, "
        "rowid");
    std::optional<uint32_t> current;
    while (s.step()) {
        const auto id = static_cast<uint32_t>(s.columnInt(0));
        if (current != id) {
            current = id;
            ChannelSummary& c = byId[id];
            c.channelId = id;
            begin(c);
        }
        SampleRow r;
        r.timeNs = s.columnInt(1);
        if (!s.isNull(2)) {
            // Integers keep their digits; reals get their shortest exact text.
            const double real = s.columnDouble(2);
            const int64_t integer = s.columnInt(2);
            r.raw =
                static_cast<double>(integer) == real ? std::to_string(integer) : formatReal(real);
        }
        if (!s.isNull(3)) {
            r.value = s.columnDouble(3);
        }
        row(r);
    }
}

void SessionReader::forEachEvent(
    const std::function<void(int64_t, int64_t, const std::string&)>& row) {
    Statement s = m_db.prepare("SELECT time_ns, code, text FROM events ORDER BY time_ns, rowid");
    while (s.step()) {
        row(s.columnInt(0), s.columnInt(1), s.columnText(2));
    }
}

void SessionReader::forEachLap(const std::function<void(int64_t, int64_t)>& row) {
    Statement s = m_db.prepare("SELECT time_ns, lap FROM laps ORDER BY time_ns, rowid");
    while (s.step()) {
        row(s.columnInt(0), s.columnInt(1));
    }
}

}  // namespace host
