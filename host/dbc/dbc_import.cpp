// Command-line side of the DBC import.
#include "dbc/dbc_import.h"

#include <charconv>
#include <filesystem>

namespace host {
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
        parts.push_back(text.substr(start, comma - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

DbcImportRequest dbcImportRequest(const CliArgs& cli, std::vector<std::string> files) {
    DbcImportRequest request;
    request.files = files.empty() ? cli.positional() : std::move(files);
    if (request.files.empty()) {
        throw UsageError("give at least one DBC file");
    }
    if (const auto names = cli.value("--bus-names")) {
        request.busNames = splitList(*names);
        if (request.busNames.size() != request.files.size()) {
            throw UsageError("--bus-names needs one name per DBC file (" +
                             std::to_string(request.files.size()) + ")");
        }
    } else {
        for (const std::string& file : request.files) {
            request.busNames.push_back(std::filesystem::path(file).stem().string());
        }
    }
    for (const std::string& name : request.busNames) {
        if (name.empty() || name.find_first_of(",\r\n") != std::string::npos) {
            throw UsageError("bus name '" + name + "' must be non-empty, without commas");
        }
    }
    if (const auto rate = cli.value("--rate")) {
        double ms = 0.0;
        const auto [end, ec] = std::from_chars(rate->data(), rate->data() + rate->size(), ms);
        if (ec != std::errc() || end != rate->data() + rate->size() || !(ms > 0.0) || ms > 1000.0) {
            throw UsageError("--rate takes milliseconds above 0 and up to 1000, not '" + *rate +
                             "'");
        }
        request.options.defaultRateMs = ms;
    }
    // Both card families read the signals of short frames alike, so the family changes
    // nothing in the CSV; it is still checked, as scripts pass it.
    const std::string family = cli.value("--family").value_or("pcan");
    if (family != "pcan" && family != "vector") {
        throw UsageError("--family is pcan or vector, not '" + family + "'");
    }
    return request;
}

DbcImport importDbcFiles(const DbcImportRequest& request) {
    return importDbcBuses(readDbcBuses(request), request.options);
}

std::vector<DbcBus> readDbcBuses(const DbcImportRequest& request) {
    std::vector<DbcBus> buses;
    for (size_t i = 0; i < request.files.size(); ++i) {
        buses.push_back({request.busNames[i], readDbcFile(request.files[i])});
    }
    return buses;
}

DbcImport importDbcBuses(const std::vector<DbcBus>& buses, const DbcImportOptions& options) {
    DbcImport imported = dbcToParameterCsv(buses, options);
    for (const DbcBus& bus : buses) {
        for (const std::string& skipped : bus.dbc.skipped) {
            imported.warnings.push_back("DBC of bus " + bus.name + ", " + skipped);
        }
    }
    return imported;
}

}  // namespace host
