// Turns DBC files into one parameter CSV: one bus per DBC, its messages as frame rows
// and their signals as parameter rows, with a warning for everything the CSV cannot say
// (value tables, extended multiplexing, signals too long or outside their frame, names
// made unique, Motorola signals in short frames, IEEE float signals left out).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dbc/dbc_file.h"

namespace host {

struct DbcBus {
    std::string name;
    DbcFile dbc;
};

// What a trace shows of one DBC message (see replay/trace_rates.h).
struct MessageObservation {
    std::optional<double> periodMs;           // median gap between its frames
    std::map<uint32_t, double> pagePeriodMs;  // per multiplexer value, for its signals
};
// Per bus, by identifier without the extended flag.
using BusObservations = std::map<uint32_t, MessageObservation>;

struct DbcImportOptions {
    double defaultRateMs = 100.0;  // for messages without GenMsgCycleTime
    // From a trace, one per bus (or none): rates where the DBC gives no cycle time (and
    // always per mux page).
    std::vector<BusObservations> observed;
};

// Where the rates of the converted messages came from.
struct RateSources {
    unsigned measured = 0;  // the trace
    unsigned dbc = 0;       // GenMsgCycleTime of the message, or the file's default
    unsigned fallback = 0;  // the default rate
};

struct DbcImport {
    std::string csv;
    std::vector<std::string> warnings;  // "message X (0x123) signal Y: ..."
    RateSources rates;
};

DbcImport dbcToParameterCsv(const std::vector<DbcBus>& buses, const DbcImportOptions& options);

}  // namespace host
