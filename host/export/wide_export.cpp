// The wide table, written row by row while the samples stream by in time order.
#include "export/wide_export.h"

#include <filesystem>
#include <optional>

#include "export/csv_output.h"
#include "store/session_reader.h"

namespace host {

size_t writeWideCsv(SessionTimeline& timeline, const std::vector<TimelineChannel>& channels,
                    const TimeWindow& window, const WideOptions& options, const std::string& path,
                    const InputFiles& inputs) {
    const std::filesystem::path target = std::filesystem::absolute(path);
    CsvFile file(target.parent_path().string(), target.filename().string(), inputs);
    std::string header = options.utc ? "time_utc" : "time_s";
    for (const TimelineChannel& c : channels) {
        header += "," + csvField(c.name);
    }
    file.line(header);

    std::vector<std::optional<double>> row(channels.size());
    std::optional<int64_t> rowTime;
    size_t rows = 0;
    const auto flush = [&] {
        if (!rowTime) {
            return;
        }
        std::string line =
            options.utc ? timeline.utcText(*rowTime) : timeline.secondsText(*rowTime);
        for (std::optional<double>& value : row) {
            line += ',';
            if (value) {
                appendReal(line, *value);
            }
            if (!options.hold) {
                value.reset();
            }
        }
        file.line(line);
        ++rows;
    };
    timeline.forEachSample(channels, window,
                           [&](int64_t time, size_t column, std::optional<double> value) {
                               if (rowTime != time) {
                                   flush();
                                   rowTime = time;
                               }
                               row[column] = value;
                           });
    flush();
    file.close();
    return rows;
}

}  // namespace host
