// Turns DBC files into one parameter CSV: one bus per DBC, its messages as frame rows
// and their signals as parameter rows, with a warning for everything the CSV cannot say
// (value tables, extended multiplexing, signals too long or outside their frame, names
// made unique, Motorola signals in short frames, IEEE float signals left out).
#pragma once

#include <string>
#include <vector>

#include "dbc_file.h"

namespace host {

struct DbcBus {
    std::string name;
    DbcFile dbc;
};

struct DbcImportOptions {
    double defaultRateMs = 100.0;  // for messages without GenMsgCycleTime
};

struct DbcImport {
    std::string csv;
    std::vector<std::string> warnings;  // "message X (0x123) signal Y: ..."
};

DbcImport dbcToParameterCsv(const std::vector<DbcBus>& buses, const DbcImportOptions& options);

}  // namespace host
