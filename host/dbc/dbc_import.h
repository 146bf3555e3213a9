// The DBC import as the import-dbc and replay commands ask for it: files, bus names, the
// default rate and the card family from their command lines.
#pragma once

#include <string>
#include <vector>

#include "commands/cli_args.h"
#include "dbc/dbc_to_csv.h"

namespace host {

struct DbcImportRequest {
    std::vector<std::string> files;
    std::vector<std::string> busNames;  // one per file
    DbcImportOptions options;
};

// "a,b,c" -> {"a", "b", "c"}; empty parts are kept.
std::vector<std::string> splitList(const std::string& text);

// From the positional words (or `files` when given), --bus-names, --rate and --family;
// throws UsageError.
DbcImportRequest dbcImportRequest(const CliArgs& cli, std::vector<std::string> files = {});
// Reads every file; throws DbcError naming a file that cannot be read.
DbcImport importDbcFiles(const DbcImportRequest& request);
std::vector<DbcBus> readDbcBuses(const DbcImportRequest& request);
// The CSV of DBC files read before, with a warning for each statement they left out.
DbcImport importDbcBuses(const std::vector<DbcBus>& buses, const DbcImportOptions& options);

}  // namespace host
