// What a trace shows of the messages of DBC files, for the import: each message's period
// (the median gap between its frames) and, for a multiplexed message, the period of each
// mux page (its multiplexed signals come once per turn of their page, not once per frame);
// the data lengths its frames have; and how many of its frames are too short for signals
// the DBC places in them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbc/dbc_to_csv.h"
#include "replay/bus_map.h"
#include "replay/trace_survey.h"

namespace host {

// A message some of whose frames in the trace end before bits of its signals.
struct ShortFrames {
    std::string message;
    uint32_t id = 0;  // without the extended flag
    int dbcLength = 0;
    uint64_t frames = 0;  // frames shorter than its signals need
};

struct TraceObservations {
    std::vector<BusObservations> buses;  // one per DBC, as DbcImportOptions::observed
    std::vector<ShortFrames> shortFrames;
};

// Frames of interfaces that `map` sends to a bus count for that bus's DBC.
TraceObservations observeMessages(const TraceSurvey& trace, const InterfaceMap& map,
                                  const std::vector<DbcBus>& buses);

// The median of the gaps between consecutive offsets (sorted ascending), in ms; none for
// fewer than two.
std::optional<double> medianGapMs(const std::vector<uint64_t>& offsetsNs);

}  // namespace host
