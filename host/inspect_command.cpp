// `cds-host inspect FILE`: what a session holds, one line per channel.
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli_args.h"
#include "commands.h"
#include "session_reader.h"
#include "session_timeline.h"

namespace host {
namespace {

constexpr const char* kHelp =
    "usage: cds-host inspect FILE\n"
    "\n"
    "Prints every channel of the session with its sample count, the first, last, least\n"
    "and greatest converted value, their mean and standard deviation, the sample rate\n"
    "(Hz) and the gaps (intervals longer than twice the channel's period, with the\n"
    "longest in seconds), then the numbers of events, laps and records.\n";

std::string number(const std::optional<double>& value) {
    if (!value) {
        return "-";
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", *value);
    return buffer;
}

using Row = std::vector<std::string>;

void printTable(const std::vector<Row>& rows) {
    std::vector<size_t> widths;
    for (const Row& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    for (const Row& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            // Names left-aligned, numbers right-aligned.
            const std::string pad(widths[i] - row[i].size(), ' ');
            line += i < 3 ? row[i] + pad : pad + row[i];
            line += i + 1 < row.size() ? "  " : "";
        }
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

int runInspect(const std::vector<std::string>& args) {
    const CliArgs cli(args, {}, {});
    if (cli.wantsHelp()) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (cli.positional().size() != 1) {
        throw UsageError("inspect takes exactly one session file");
    }
    SessionReader reader(cli.positional()[0]);
    const SessionSummary summary = reader.summarize();
    std::map<uint32_t, ChannelStatistics> statistics;
    for (auto& [id, st] : SessionTimeline(cli.positional()[0]).statistics()) {
        statistics[id] = st;
    }
    std::vector<Row> rows{{"channel", "name", "units", "samples", "first", "last", "min", "max",
                           "mean", "std dev", "rate Hz", "gaps"}};
    for (const ChannelSummary& c : summary.channels) {
        const std::string name = c.name.empty() ? "(undeclared)" : c.name;
        const auto st = statistics.find(c.channelId);
        const bool has = st != statistics.end() && st->second.count > 0;
        const auto stat = [&](double ChannelStatistics::*field) {
            return has ? number(st->second.*field) : std::string("-");
        };
        std::string gaps = "-";
        if (st != statistics.end()) {
            gaps = std::to_string(st->second.gaps);
            if (st->second.gaps > 0) {
                gaps += " (longest " + number(static_cast<double>(st->second.longestGapNs) / 1e9) +
                        " s)";
            }
        }
        rows.push_back({std::to_string(c.channelId), name, c.units, std::to_string(c.count),
                        number(c.first), number(c.last), number(c.min), number(c.max),
                        stat(&ChannelStatistics::mean), stat(&ChannelStatistics::stdDev),
                        stat(&ChannelStatistics::rateHz), gaps});
    }
    printTable(rows);
    std::printf("\nevents: %llu  laps: %llu  records: %llu\n",
                static_cast<unsigned long long>(summary.events),
                static_cast<unsigned long long>(summary.laps),
                static_cast<unsigned long long>(summary.records));
    return kExitOk;
}

}  // namespace host
