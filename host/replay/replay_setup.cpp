// Setting a replay up from its trace.
#include "replay/replay_setup.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "dbc/dbc_import.h"
#include "platform/input_file.h"

namespace host {
namespace {

// At fast pacing no pause of the trace is waited for; the host ends the replay at the
// trace's end, so the time-out is only the last resort against a data source gone quiet.
constexpr uint64_t kFastTimeOutMs = 10000;
constexpr uint64_t kMinimumTimeOutMs = 1000;  // the data source's own minimum
constexpr uint64_t kGapMarginMs = 1000;

// A parameter file holds at most 64,999 parameters of a short line each; anything much
// larger is no parameter file.
constexpr uint64_t kMaxParameterFileBytes = 64 * 1024 * 1024;

std::string readParameterFile(const std::string& path) {
    std::string text;
    std::string why;
    if (!platform::readInputFile(path, kMaxParameterFileBytes, text, why)) {
        throw std::runtime_error("cannot read parameter file " + path + ": " + why);
    }
    return text;
}

std::vector<std::string> csvBusNames(const std::string& csv) {
    std::vector<std::string> names;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Bus", 0) == 0 && (line.size() == 3 || line[3] == ',' || line[3] == '\r')) {
            const size_t comma = line.find(',');
            std::string name = comma == std::string::npos ? "" : line.substr(comma + 1);
            name = name.substr(0, name.find_first_of(",\r"));
            names.push_back(name);
        }
    }
    return names;
}

// The numbering the drivers use without a map: the number at the end of the name.
InterfaceMap numberedMap(const TraceSurvey& trace) {
    InterfaceMap map;
    for (const std::string& name : trace.interfaces) {
        const size_t digits = name.find_last_not_of("0123456789") + 1;
        if (digits < name.size() && name.size() - digits <= 2) {
            map.emplace_back(name, static_cast<uint32_t>(std::stoul(name.substr(digits))));
        }
    }
    return map;
}

// Where the frames that yield samples begin and end in the trace. A sample's time is the
// grid slot of its frame, up to one sample period before the frame's own time, and an
// adapter's clock may count coarser than the trace: twice the message's mean gap, and at
// least a millisecond, stands for that at the end.
DecodedSpan decodedSpan(const TraceSurvey& trace, const InterfaceMap& map,
                        const BusIdentifiers& buses) {
    uint64_t first = std::numeric_limits<uint64_t>::max();
    uint64_t endTarget = 0;
    for (const auto& [key, seen] : trace.messages) {
        const auto bus = busOf(map, trace.interfaces[key >> 32]);
        if (bus && *bus < buses.size() &&
            buses[*bus].count(static_cast<uint32_t>(key) & 0x1FFFFFFFu) != 0) {
            first = std::min(first, seen.firstOffsetNs);
            const uint64_t meanGap =
                seen.count > 1 ? (seen.lastOffsetNs - seen.firstOffsetNs) / (seen.count - 1) : 0;
            const uint64_t slack = std::max<uint64_t>(2 * meanGap, 1000000);
            endTarget = std::max(endTarget, seen.lastOffsetNs - std::min(slack, seen.lastOffsetNs));
        }
    }
    if (first == std::numeric_limits<uint64_t>::max()) {
        return {};
    }
    return {first, endTarget};
}

}  // namespace

uint32_t replayTimeOutMs(const TraceSurvey& trace, const ReplayPlan& plan) {
    if (!plan.speed) {
        return static_cast<uint32_t>(kFastTimeOutMs);
    }
    const uint64_t gapMs = trace.longestGapNs / *plan.speed / 1000000 + 1;
    const uint64_t timeOut = std::max(kMinimumTimeOutMs, gapMs + kGapMarginMs);
    return static_cast<uint32_t>(std::min<uint64_t>(timeOut, std::numeric_limits<int32_t>::max()));
}

ReplaySetup prepareReplay(const CliArgs& cli, ReplayPlan& plan, const TraceSurvey& trace) {
    ReplaySetup setup;
    std::vector<DbcBus> dbcBuses;
    DbcImportOptions options;
    if (const auto dbc = cli.value("--dbc")) {
        const DbcImportRequest request = dbcImportRequest(cli, splitList(*dbc));
        dbcBuses = readDbcBuses(request);
        options = request.options;
        setup.fromDbc = true;
        setup.busNames = request.busNames;
        for (const DbcBus& bus : dbcBuses) {
            std::set<uint32_t> ids;
            for (const DbcMessage& m : bus.dbc.messages) {
                ids.insert(m.id & 0x1FFFFFFFu);
            }
            setup.buses.push_back(std::move(ids));
        }
    } else {
        const std::string csv = readParameterFile(plan.paramsPath);
        setup.buses = busIdentifiersOfCsv(csv);
        setup.busNames = csvBusNames(csv);
    }
    plan.busCount = static_cast<unsigned>(setup.buses.size());
    if (plan.busCount == 0) {
        // The data source offers only the buses its "Bus" rows name for the adapter
        // channels, and would refuse with a message about the channel choice.
        throw std::runtime_error("parameter file " + plan.paramsPath +
                                 " has no Bus row; the data source needs one per bus");
    }
    if (plan.map.empty()) {
        plan.map = mapInterfacesByIdentifiers(trace, setup.buses);
        setup.mapGuessed = !plan.map.empty();
    }
    setup.map = plan.map.empty() ? numberedMap(trace) : plan.map;
    setup.unfed = unfedInterfaces(trace, setup.buses, setup.map);
    setup.decoded = decodedSpan(trace, setup.map, setup.buses);
    if (setup.fromDbc) {
        TraceObservations observed = observeMessages(trace, setup.map, dbcBuses);
        options.observed = std::move(observed.buses);
        setup.shortFrames = std::move(observed.shortFrames);
        DbcImport imported = importDbcBuses(dbcBuses, options);
        plan.paramsText = std::move(imported.csv);
        setup.warnings = std::move(imported.warnings);
        setup.rates = imported.rates;
    }
    plan.timeOutMs = replayTimeOutMs(trace, plan);
    return setup;
}

}  // namespace host
