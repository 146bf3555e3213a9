// `cds-host export FILE`: a session as CSV files, per channel and/or as one wide table.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "commands/cli_args.h"
#include "commands/commands.h"
#include "dbc/dbc_import.h"
#include "export/csv_output.h"
#include "export/mdf4_export.h"
#include "export/row_export.h"
#include "export/wide_export.h"
#include "store/session_reader.h"
#include "store/session_timeline.h"

namespace host {
namespace {

constexpr const char* kHelp =
    "usage: cds-host export FILE [--csv DIR] [--wide TABLE.csv [--hold]] [--rows ROWS.csv]\n"
    "                            [--mdf4 OUT.mf4] [--channels a,b,c] [--from S] [--to S] [--utc]\n"
    "\n"
    "--csv DIR writes one CSV per channel (time_ns,raw,value) named <channel id>_<name>.csv,\n"
    "plus events.csv (time_ns,code,text) and laps.csv (time_ns,lap), into DIR, which is\n"
    "created when missing. Files of the same names in DIR are replaced.\n"
    "\n"
    "--wide TABLE.csv writes one table: time_s (seconds from the session start), then one\n"
    "column per channel, a row per sample time. A channel without a sample at that time is\n"
    "blank, or keeps its last value with --hold. Without --channels, channels that hold no\n"
    "sample at all are left out (the count is printed).\n"
    "\n"
    "--rows ROWS.csv writes every sample as one row: channel_id,name,time_ns,raw,value, the\n"
    "samples table of version 1 session files with the channel's name (for SQL or pandas).\n"
    "\n"
    "--mdf4 OUT.mf4 writes an ASAM MDF 4.10 file: one data group per channel with its time\n"
    "channel (seconds from the session start), raw values and conversions, units and\n"
    "descriptions; events and laps as groups of their own; the session start in the header.\n"
    "\n"
    "--channels picks channels by name or identifier (a DBC signal also as MESSAGE.SIGNAL;\n"
    "case is ignored when nothing matches exactly; default: all), --from/--to a window in\n"
    "seconds from the session start, --utc writes times as UTC wall-clock text (time_utc):\n"
    "for a replayed trace that tells its start (candump, ASC date, TRC start time), the\n"
    "trace's own time of day.\n";

// Every file of DIR that --csv would replace (events.csv, laps.csv, "<id>_<name>.csv")
// checked before the first is written, so a refusal leaves DIR as it was.
void checkExportFolder(const std::string& dir, const InputFiles& inputs) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        const size_t digits = name.find_first_not_of("0123456789");
        const bool csv = name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0;
        const bool channelFile =
            csv && digits > 0 && digits != std::string::npos && name[digits] == '_';
        if (channelFile || name == "events.csv" || name == "laps.csv") {
            checkOutputPath(entry.path().string(), inputs);
        }
    }
}

// `chosen` empty: every channel with samples, declared or not.
void writePerChannel(const std::string& path, const std::string& dir,
                     const std::vector<TimelineChannel>& chosen, SessionTimeline& timeline,
                     const TimeWindow& window, bool utc, const InputFiles& inputs) {
    std::set<uint32_t> wanted;
    for (const TimelineChannel& c : chosen) {
        wanted.insert(c.channelId);
    }
    const auto isWanted = [&](uint32_t id) { return chosen.empty() || wanted.count(id) != 0; };
    const auto timeText = [&](int64_t time) {
        return utc ? timeline.utcText(time) : std::to_string(time);
    };
    const std::string timeColumn = utc ? "time_utc" : "time_ns";
    SessionReader reader(path);
    checkExportFolder(dir, inputs);
    std::filesystem::create_directories(dir);
    size_t files = 0;
    std::unique_ptr<CsvFile> channelFile;
    reader.forEachSample(
        [&](const ChannelSummary& channel) {
            if (channelFile) {
                channelFile->close();
                channelFile.reset();
            }
            if (isWanted(channel.channelId)) {
                channelFile = std::make_unique<CsvFile>(
                    dir, channelFileName(channel.channelId, channel.name), inputs);
                channelFile->line(timeColumn + ",raw,value");
                ++files;
            }
        },
        [&](const SampleRow& row) {
            if (channelFile && timeline.contains(window, row.timeNs)) {
                channelFile->line(timeText(row.timeNs) + "," + row.raw + "," +
                                  (row.value ? formatReal(*row.value) : std::string()));
            }
        });
    if (channelFile) {
        channelFile->close();
    }

    CsvFile events(dir, "events.csv", inputs);
    events.line(timeColumn + ",code,text");
    reader.forEachEvent([&](int64_t timeNs, int64_t code, const std::string& text) {
        if (timeline.contains(window, timeNs)) {
            events.line(timeText(timeNs) + "," + std::to_string(code) + "," + csvField(text));
        }
    });
    events.close();

    CsvFile laps(dir, "laps.csv", inputs);
    laps.line(timeColumn + ",lap");
    reader.forEachLap([&](int64_t timeNs, int64_t lap) {
        if (timeline.contains(window, timeNs)) {
            laps.line(timeText(timeNs) + "," + std::to_string(lap));
        }
    });
    laps.close();
    std::printf("wrote %zu channel files, events.csv and laps.csv to %s\n", files, dir.c_str());
}

// Without --channels the wide table has a column for every channel that holds a sample:
// a DBC declares many signals a log never carries.
std::vector<TimelineChannel> channelsWithSamples(SessionTimeline& timeline,
                                                 const std::vector<TimelineChannel>& channels) {
    const std::set<uint32_t> sampled = timeline.channelsWithSamples();
    std::vector<TimelineChannel> kept;
    for (const TimelineChannel& c : channels) {
        if (sampled.count(c.channelId) != 0) {
            kept.push_back(c);
        }
    }
    return kept;
}

}  // namespace

int runExport(const std::vector<std::string>& args) {
    const CliArgs cli(args, {"--csv", "--wide", "--rows", "--mdf4", "--channels", "--from", "--to"},
                      {"--hold", "--utc"});
    if (cli.wantsHelp()) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    const std::optional<std::string> dir = cli.value("--csv");
    const std::optional<std::string> wide = cli.value("--wide");
    const std::optional<std::string> rows = cli.value("--rows");
    const std::optional<std::string> mdf4 = cli.value("--mdf4");
    if (cli.positional().size() != 1 || (!dir && !wide && !rows && !mdf4)) {
        throw UsageError(
            "export takes one session file and --csv DIR, --wide FILE.csv, --rows FILE.csv "
            "and/or --mdf4 FILE.mf4");
    }
    const auto [from, to] = secondsWindow(cli);
    const TimeWindow window{from, to};
    const std::string& path = cli.positional()[0];
    InputFiles inputs;
    inputs.add(path, "the session file");
    SessionTimeline timeline(path);
    const std::vector<std::string> names =
        cli.value("--channels") ? splitList(*cli.value("--channels")) : std::vector<std::string>{};
    const std::vector<TimelineChannel> chosen = timeline.channelsNamed(names);
    if (dir) {
        writePerChannel(path, *dir, names.empty() ? std::vector<TimelineChannel>{} : chosen,
                        timeline, window, cli.has("--utc"), inputs);
    }
    if (wide) {
        const std::vector<TimelineChannel> columns =
            names.empty() ? channelsWithSamples(timeline, chosen) : chosen;
        const size_t rows = writeWideCsv(timeline, columns, window,
                                         {cli.has("--hold"), cli.has("--utc")}, *wide, inputs);
        std::printf("wrote %zu rows of %zu channels to %s", rows, columns.size(), wide->c_str());
        if (columns.size() != chosen.size()) {
            std::printf(" (%zu channels without samples left out)", chosen.size() - columns.size());
        }
        std::printf("\n");
    }
    if (mdf4) {
        const Mdf4ExportCounts counts =
            writeMdf4(path, timeline, names.empty() ? std::vector<TimelineChannel>{} : chosen,
                      window, *mdf4, inputs);
        std::printf("wrote %zu channels (%llu samples), %llu events and %llu laps to %s\n",
                    counts.channels, static_cast<unsigned long long>(counts.samples),
                    static_cast<unsigned long long>(counts.events),
                    static_cast<unsigned long long>(counts.laps), mdf4->c_str());
    }
    if (rows) {
        const size_t written =
            writeRowsCsv(timeline,
                         {path, names.empty() ? std::vector<TimelineChannel>{} : chosen, window,
                          cli.has("--utc")},
                         *rows, inputs);
        std::printf("wrote %zu sample rows to %s\n", written, rows->c_str());
    }
    return kExitOk;
}

}  // namespace host
