// `cds-host export FILE --csv DIR`: a session as CSV files.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "cli_args.h"
#include "commands.h"
#include "csv_output.h"
#include "session_reader.h"

namespace host {
namespace {

constexpr const char* kHelp =
    "usage: cds-host export FILE --csv DIR\n"
    "\n"
    "Writes one CSV per channel (time_ns,raw,value) named <channel id>_<name>.csv,\n"
    "plus events.csv (time_ns,code,text) and laps.csv (time_ns,lap), into DIR, which is\n"
    "created when missing. Files of the same names in DIR are replaced.\n";

}  // namespace

int runExport(const std::vector<std::string>& args) {
    const CliArgs cli(args, {"--csv"}, {});
    if (cli.wantsHelp()) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    const std::optional<std::string> dir = cli.value("--csv");
    if (cli.positional().size() != 1 || !dir) {
        throw UsageError("export takes one session file and --csv DIR");
    }
    SessionReader reader(cli.positional()[0]);
    std::filesystem::create_directories(*dir);

    size_t files = 0;
    std::unique_ptr<CsvFile> channelFile;
    reader.forEachSample(
        [&](const ChannelSummary& channel) {
            if (channelFile) {
                channelFile->close();
            }
            channelFile =
                std::make_unique<CsvFile>(*dir, channelFileName(channel.channelId, channel.name));
            channelFile->line("time_ns,raw,value");
            ++files;
        },
        [&](const SampleRow& row) {
            channelFile->line(std::to_string(row.timeNs) + "," + row.raw + "," +
                              (row.value ? formatReal(*row.value) : std::string()));
        });
    if (channelFile) {
        channelFile->close();
    }

    CsvFile events(*dir, "events.csv");
    events.line("time_ns,code,text");
    reader.forEachEvent([&](int64_t timeNs, int64_t code, const std::string& text) {
        events.line(std::to_string(timeNs) + "," + std::to_string(code) + "," + csvField(text));
    });
    events.close();

    CsvFile laps(*dir, "laps.csv");
    laps.line("time_ns,lap");
    reader.forEachLap([&](int64_t timeNs, int64_t lap) {
        laps.line(std::to_string(timeNs) + "," + std::to_string(lap));
    });
    laps.close();

    std::printf("wrote %zu channel files, events.csv and laps.csv to %s\n", files, dir->c_str());
    return kExitOk;
}

}  // namespace host
