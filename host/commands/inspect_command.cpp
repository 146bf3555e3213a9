// `cds-host inspect FILE`: what a session holds, one line per channel.
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/cli_args.h"
#include "commands/commands.h"
#include "commands/text_table.h"
#include "store/session_reader.h"
#include "store/session_timeline.h"

namespace host {
namespace {

constexpr const char* kHelp =
    "usage: cds-host inspect FILE\n"
    "\n"
    "Prints every channel of the session with its sample count, the first, last, least\n"
    "and greatest converted value, their mean and standard deviation, the sample rate\n"
    "(Hz) and the gaps (intervals longer than twice the channel's period, with the\n"
    "longest in seconds), and the message it comes from; then the channels that hold no\n"
    "sample, and the numbers of events, laps and records.\n";

std::string number(const std::optional<double>& value) {
    if (!value) {
        return "-";
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", *value);
    return buffer;
}

// The message a channel's signal comes from: a DBC import names its identifiers
// MESSAGE.SIGNAL; other parameter files group a frame's parameters.
std::string messageOf(const ChannelSummary& c) {
    const size_t dot = c.identifier.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        return c.identifier.substr(0, dot);
    }
    return c.group.empty() ? "-" : c.group;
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
    std::vector<TableRow> rows{{"channel", "name", "message", "units", "samples", "first", "last",
                                "min", "max", "mean", "std dev", "rate Hz", "gaps"}};
    std::vector<std::string> empty;
    for (const ChannelSummary& c : summary.channels) {
        const std::string name = c.name.empty() ? "(undeclared)" : c.name;
        if (c.count == 0) {
            empty.push_back(name);
            continue;
        }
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
        rows.push_back({std::to_string(c.channelId), name, messageOf(c), c.units,
                        std::to_string(c.count), number(c.first), number(c.last), number(c.min),
                        number(c.max), stat(&ChannelStatistics::mean),
                        stat(&ChannelStatistics::stdDev), stat(&ChannelStatistics::rateHz), gaps});
    }
    std::fputs(formatTable(rows, 3).c_str(), stdout);
    if (!empty.empty()) {
        std::string names;
        for (const std::string& name : empty) {
            names += (names.empty() ? "" : ", ") + name;
        }
        std::printf("\nwithout samples (%zu channels): %s\n", empty.size(), names.c_str());
    }
    std::printf("\nevents: %llu  laps: %llu  records: %llu\n",
                static_cast<unsigned long long>(summary.events),
                static_cast<unsigned long long>(summary.laps),
                static_cast<unsigned long long>(summary.records));
    return kExitOk;
}

}  // namespace host
