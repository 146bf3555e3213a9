// The session read channel by channel into the MDF 4 writer.
#include "export/mdf4_export.h"

#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <set>

#include "export/mdf4_writer.h"
#include "store/session_reader.h"

namespace host {
namespace {

// The session reader's raw text back as the number it was: an integer keeps its digits,
// a real its shortest exact text.
std::optional<RawValue> parseRaw(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const char* end = text.data() + text.size();
    RawValue raw;
    if (const auto [at, ec] = std::from_chars(text.data(), end, raw.integer);
        ec == std::errc() && at == end) {
        return raw;
    }
    raw.isFloat = true;
    if (const auto [at, ec] = std::from_chars(text.data(), end, raw.real);
        ec == std::errc() && at == end) {
        return raw;
    }
    return std::nullopt;
}

Mdf4Signal signalOf(const ChannelSummary& channel) {
    Mdf4Signal signal;
    // A channel nobody declared has only its number.
    signal.name =
        channel.name.empty() ? "channel_" + std::to_string(channel.channelId) : channel.name;
    signal.unit = channel.units;
    signal.description = channel.description;
    signal.type = mdf4TypeOf(channel.typeCode);
    signal.conversion = channel.conversion;
    return signal;
}

}  // namespace

Mdf4ExportCounts writeMdf4(const std::string& sessionPath, SessionTimeline& timeline,
                           const std::vector<TimelineChannel>& chosen, const TimeWindow& window,
                           const std::string& outPath, const InputFiles& inputs) {
    std::set<uint32_t> wanted;
    for (const TimelineChannel& c : chosen) {
        wanted.insert(c.channelId);
    }
    const auto isWanted = [&](uint32_t id) { return chosen.empty() || wanted.count(id) != 0; };
    const int64_t start = timeline.startNs();
    const auto seconds = [start](int64_t timeNs) {
        return static_cast<double>(timeNs - start) / 1e9;
    };
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();

    SessionReader reader(sessionPath);
    Mdf4Writer writer(outPath, timeline.utcNs(start), static_cast<int64_t>(now), inputs);
    Mdf4ExportCounts counts;
    std::set<uint32_t> written;
    bool open = false;
    reader.forEachSample(
        [&](const ChannelSummary& channel) {
            open = isWanted(channel.channelId);
            if (open) {
                writer.beginSignal(signalOf(channel));
                written.insert(channel.channelId);
            }
        },
        [&](const SampleRow& row) {
            if (open && timeline.contains(window, row.timeNs)) {
                writer.addSample(seconds(row.timeNs), parseRaw(row.raw));
                ++counts.samples;
            }
        });
    // Declared channels without a sample still get their (empty) group.
    for (const ChannelSummary& channel : reader.declaredChannels()) {
        if (isWanted(channel.channelId) && written.insert(channel.channelId).second) {
            writer.beginSignal(signalOf(channel));
        }
    }
    counts.channels = written.size();

    writer.writeEvents([&](const Mdf4Writer::EventVisitor& visit) {
        counts.events = 0;
        reader.forEachEvent([&](int64_t timeNs, int64_t code, const std::string& text) {
            if (timeline.contains(window, timeNs)) {
                visit(seconds(timeNs), code, text);
                ++counts.events;
            }
        });
    });
    writer.beginLaps();
    reader.forEachLap([&](int64_t timeNs, int64_t lap) {
        if (timeline.contains(window, timeNs)) {
            RawValue raw;
            raw.integer = lap;
            writer.addSample(seconds(timeNs), raw);
            ++counts.laps;
        }
    });
    writer.finish();
    return counts;
}

}  // namespace host
