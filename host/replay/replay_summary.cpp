// The replay's summary.
#include "replay/replay_summary.h"

#include <chrono>
#include <cstdio>

#include "store/sqlite_db.h"

namespace host {
namespace {

unsigned long long n(uint64_t value) {
    return static_cast<unsigned long long>(value);
}

std::string seconds(uint64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ns) / 1e9);
    return text;
}

std::string utcText(int64_t ns) {
    const int64_t dayNs = 86400LL * 1000000000LL;
    const int64_t days = ns / dayNs - (ns % dayNs < 0 ? 1 : 0);
    const int64_t dayTime = ns - days * dayNs;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()),
                  static_cast<long long>(dayTime / 3600000000000),
                  static_cast<long long>(dayTime / 60000000000 % 60),
                  static_cast<long long>(dayTime / 1000000000 % 60),
                  static_cast<long long>(dayTime / 1000000 % 1000));
    return text;
}

uint64_t countRows(const std::string& path, const char* sql) {
    Database db(path, Database::Mode::ReadOnly);
    Statement statement = db.prepare(sql);
    return statement.step() ? static_cast<uint64_t>(statement.columnInt(0)) : 0;
}

std::string busName(const ReplaySetup& setup, uint32_t bus) {
    const std::string number = "bus " + std::to_string(bus);
    return bus < setup.busNames.size() && !setup.busNames[bus].empty()
               ? number + " (" + setup.busNames[bus] + ")"
               : number;
}

void printBuses(const ReplaySetup& setup) {
    std::string line;
    for (const auto& [name, bus] : setup.map) {
        line += (line.empty() ? "" : ", ") + name + " -> " + busName(setup, bus);
    }
    const char* how = setup.mapGuessed ? " (by the identifiers the frames carry)" : "";
    std::printf("  buses:       %s%s\n", line.empty() ? "none" : line.c_str(), how);
}

void printRates(const ReplaySetup& setup) {
    if (!setup.fromDbc) {
        return;
    }
    std::printf(
        "  rates:       %u messages measured in the trace, %u from the DBC, %u at the default "
        "rate\n",
        setup.rates.measured, setup.rates.dbc, setup.rates.fallback);
}

void printShortFrames(const ReplaySetup& setup) {
    if (setup.shortFrames.empty()) {
        return;
    }
    std::printf("  short frames (signals past the frame's end get no value from it):\n");
    for (const ShortFrames& s : setup.shortFrames) {
        std::printf(
            "               %s (0x%X): %llu frames shorter than its signals need (%d "
            "bytes in the DBC)\n",
            s.message.c_str(), s.id, n(s.frames), s.dbcLength);
    }
}

// Frames of interfaces that feed no bus: said always, a failure when a map would feed them.
bool reportUnfed(const ReplaySetup& setup) {
    bool helped = false;
    for (const UnfedInterface& u : setup.unfed) {
        std::printf("  not fed:     %llu frames of %s feed no bus", n(u.frames), u.name.c_str());
        if (u.decodable != 0) {
            std::printf(", %llu of them carry identifiers of %s\n", n(u.decodable),
                        busName(setup, *u.bestBus).c_str());
            helped = true;
        } else {
            std::printf(" (none carries an identifier of the parameter file)\n");
        }
    }
    if (helped) {
        std::fprintf(stderr,
                     "cds-host replay: frames that carry parameters fed no bus; %s would "
                     "feed them\n",
                     suggestedMap(setup.map, setup.unfed).c_str());
    }
    return !helped;
}

}  // namespace

bool printReplaySummary(const TraceSurvey& trace, const ReplaySetup& setup, const ReplayResult& r,
                        const std::string& traceName) {
    const LiveStatus& s = r.outcome.status;
    bool whole = true;
    std::printf("\nReplay of %s (%s): %llu frames over %s, %llu lines skipped%s\n",
                traceName.c_str(), trace.format.c_str(), n(trace.frames),
                seconds(trace.lengthNs).c_str(), n(trace.skippedLines),
                trace.skippedReasons.empty() ? "" : (" (" + trace.skippedReasons + ")").c_str());
    if (!trace.backInTime.empty()) {
        std::printf("  time stamps: %s (each replayed at the time before it)\n",
                    trace.backInTime.c_str());
    }
    if (trace.startUtcNs) {
        std::printf("  started:     %s (the trace's first frame)\n",
                    utcText(*trace.startUtcNs).c_str());
    }
    std::printf("  session:     %s\n", r.sessionPath.c_str());
    std::printf("  ran:         %.2f s, trace replayed to %s (%llu of %llu frames)\n",
                r.outcome.seconds, seconds(r.progress.lastOffsetNs).c_str(),
                n(r.progress.framesSent), n(trace.frames));
    printBuses(setup);
    printRates(setup);
    // Each PCAN channel's library reads the whole trace and passes over the other's frames,
    // so what no channel took is what the trace had beyond all deliveries.
    const uint64_t fedNowhere =
        r.progress.framesSent > r.drivers.queued ? r.progress.framesSent - r.drivers.queued : 0;
    const uint64_t unreplayed =
        trace.frames > r.progress.framesSent ? trace.frames - r.progress.framesSent : 0;
    std::printf("  drivers:     %llu frames delivered, %llu lost, %llu fed no channel\n",
                n(r.drivers.queued), n(r.drivers.dropped + unreplayed), n(fedNowhere));
    whole = reportUnfed(setup) && whole;
    printShortFrames(setup);
    if (r.progress.stallReleases != 0) {
        std::printf("  flow:        %llu waits for acknowledgement timed out\n",
                    n(r.progress.stallReleases));
    }
    const uint64_t overflows =
        countRows(r.sessionPath, "SELECT count(*) FROM events WHERE code = 9");
    std::printf("  data source: %llu queue overflows, late frames %s, last backlog %s\n",
                n(overflows), s.dropped ? std::to_string(*s.dropped).c_str() : "0",
                s.pending ? std::to_string(*s.pending).c_str() : "-");
    std::printf("  stored:      %llu samples at %llu time stamps, %llu events\n",
                n(s.store.samples), n(s.frames), n(s.store.events));
    std::printf("  not stored, the store's buffer was full: %s\n",
                bufferLossText(s.bufferFull).c_str());
    if (!setup.warnings.empty()) {
        std::printf(
            "  warnings:    %zu, %s\n", setup.warnings.size(),
            r.warningsFile.empty() ? "listed above" : ("each in " + r.warningsFile).c_str());
    }
    if (!r.traceOver || unreplayed != 0) {
        std::printf(
            "  ended early: at trace %s of %s (frame %llu of %llu): %s; the %llu frames "
            "never replayed count as lost\n",
            seconds(r.progress.lastOffsetNs).c_str(), seconds(trace.lengthNs).c_str(),
            n(r.progress.framesSent), n(trace.frames), r.endReason.c_str(), n(unreplayed));
        std::fprintf(stderr, "cds-host replay: the replay ended before the trace's end: %s\n",
                     r.endReason.c_str());
        whole = false;
    }
    if (!r.samplesStored) {
        std::string help;
        for (const UnfedInterface& u : setup.unfed) {
            help =
                u.bestBus ? "; " + suggestedMap(setup.map, setup.unfed) + " would feed it" : help;
        }
        std::fprintf(stderr,
                     "cds-host replay: no decoded sample was stored: no frame of the trace "
                     "carried a parameter of its bus%s\n",
                     help.c_str());
        whole = false;
    }
    return whole;
}

}  // namespace host
