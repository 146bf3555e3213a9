// What a replay decides from its trace before it starts: the parameter file (from DBC
// files, with rates from the trace), which interface feeds which bus,
// the no-data time-out, and what it will have to warn about.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cli_args.h"
#include "dbc/dbc_to_csv.h"
#include "replay/bus_map.h"
#include "replay/replay_monitor.h"
#include "replay/replay_rig.h"
#include "replay/trace_rates.h"
#include "replay/trace_survey.h"

namespace host {

struct ReplaySetup {
    BusIdentifiers buses;
    std::vector<std::string> busNames;
    InterfaceMap map;  // the map in force: --map, or guessed by identifiers
    bool mapGuessed = false;
    std::vector<UnfedInterface> unfed;
    bool fromDbc = false;
    RateSources rates;
    std::vector<ShortFrames> shortFrames;
    std::vector<std::string> warnings;
    DecodedSpan decoded;
};

// Completes `plan` (parameter text, bus count, map, time-out) from the command line and
// the trace. Throws UsageError, DbcError or std::runtime_error.
ReplaySetup prepareReplay(const CliArgs& cli, ReplayPlan& plan, const TraceSurvey& trace);

// The data source's no-data time-out for a replay: above the trace's longest gap at the
// pacing chosen, so no pause in the trace ends it. The end of the trace ends the replay.
uint32_t replayTimeOutMs(const TraceSurvey& trace, const ReplayPlan& plan);

}  // namespace host
