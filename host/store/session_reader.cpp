// Reading a session file back.
#include "store/session_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>

namespace host {

std::string formatReal(double value) {
    std::string text;
    appendReal(text, value);
    return text;
}

// Exports print the same values again and again (a signal of a few bits takes few), and
// the shortest round-trip text costs several times a copy: the text of the value last
// printed is kept per slot, chosen by the value's bits.
void appendReal(std::string& text, double value) {
    struct Slot {
        uint64_t bits = 0;
        uint8_t size = 0;  // 0: empty (no value prints as nothing)
        char text[31];
    };
    thread_local std::array<Slot, 4096> slots;
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    Slot& slot = slots[(bits * 0x9E3779B97F4A7C15ull) >> 52];
    if (slot.size == 0 || slot.bits != bits) {
        const auto [end, ec] = std::to_chars(slot.text, slot.text + sizeof slot.text, value);
        if (ec != std::errc()) {
            return;
        }
        slot.bits = bits;
        slot.size = static_cast<uint8_t>(end - slot.text);
    }
    text.append(slot.text, slot.size);
}

std::string rawText(const RawValue& raw) {
    // 2^63 as a double: the reals below it in magnitude convert to int64_t exactly when whole.
    constexpr double kIntegerRange = 9223372036854775808.0;
    if (!raw.isFloat) {
        return std::to_string(raw.integer);
    }
    if (std::trunc(raw.real) == raw.real && std::fabs(raw.real) < kIntegerRange) {
        return std::to_string(static_cast<int64_t>(raw.real));
    }
    return formatReal(raw.real);
}

SessionReader::SessionReader(const std::string& path)
    : m_db(path, Database::Mode::ReadOnly), m_samples(m_db) {}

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
    // Each channel's samples in time order, ties in the order stored: its first value is the
    // first one that exists, its last value the last.
    ChannelSummary* current = nullptr;
    m_samples.forEachByChannel(
        [&](uint32_t id) {
            current = &byId[id];
            current->channelId = id;
        },
        [&](const StoredSample& sample) {
            ChannelSummary& c = *current;
            ++c.count;
            if (!sample.value) {
                return;
            }
            const double v = *sample.value;
            if (!c.first) {
                c.first = v;
            }
            c.last = v;
            c.min = c.min ? std::min(*c.min, v) : v;
            c.max = c.max ? std::max(*c.max, v) : v;
        });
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
    m_samples.forEachByChannel(
        [&](uint32_t id) {
            ChannelSummary& c = byId[id];
            c.channelId = id;
            begin(c);
        },
        [&](const StoredSample& sample) {
            SampleRow r;
            r.timeNs = sample.timeNs;
            if (sample.raw) {
                r.raw = rawText(*sample.raw);
            }
            r.value = sample.value;
            r.rawValue = sample.raw;
            row(r);
        });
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
