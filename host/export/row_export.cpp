// The row table, written while the reader streams each channel's samples.
#include "export/row_export.h"

#include <filesystem>
#include <unordered_map>

#include "export/csv_output.h"
#include "store/session_reader.h"

namespace host {

size_t writeRowsCsv(SessionTimeline& timeline, const RowsRequest& request, const std::string& path,
                    const InputFiles& inputs) {
    std::unordered_map<uint32_t, std::string> names;
    for (const TimelineChannel& c : timeline.channels()) {
        names[c.channelId] = csvField(c.name);
    }
    std::unordered_map<uint32_t, bool> chosen;
    for (const TimelineChannel& c : request.channels) {
        chosen[c.channelId] = true;
    }
    const std::filesystem::path target = std::filesystem::absolute(path);
    CsvFile file(target.parent_path().string(), target.filename().string(), inputs);
    file.line(request.utc ? "channel_id,name,time_utc,raw,value"
                          : "channel_id,name,time_ns,raw,value");

    SessionReader reader(request.sessionPath);
    std::string prefix;  // "<id>,<name>," of the channel being read; empty when not chosen
    std::string line;
    size_t rows = 0;
    reader.forEachSample(
        [&](const ChannelSummary& channel) {
            const bool wanted = request.channels.empty() || chosen.count(channel.channelId) != 0;
            prefix = wanted
                         ? std::to_string(channel.channelId) + "," + names[channel.channelId] + ","
                         : std::string();
        },
        [&](const SampleRow& row) {
            if (prefix.empty() || !timeline.contains(request.window, row.timeNs)) {
                return;
            }
            line = prefix;
            line += request.utc ? timeline.utcText(row.timeNs) : std::to_string(row.timeNs);
            line += ',';
            line += row.raw;
            line += ',';
            if (row.value) {
                line += formatReal(*row.value);
            }
            file.line(line);
            ++rows;
        });
    file.close();
    return rows;
}

}  // namespace host
