// `cds-host import-dbc`: one parameter CSV from one DBC file per bus, on standard output,
// with warnings on standard error.
#include <cstdio>
#include <filesystem>

#include "commands/cli_args.h"
#include "commands/commands.h"
#include "dbc/dbc_import.h"
#include "dbc/warning_summary.h"
#include "replay/bus_map.h"
#include "replay/trace_rates.h"
#include "replay/trace_survey.h"
#include "store/output_path.h"

namespace host {
namespace {

constexpr const char* kHelp =
    "usage: cds-host import-dbc BUS0.dbc [BUS1.dbc ...] [--trace LOG] [--bus-names A,B]\n"
    "                           [--rate MS] [--family pcan|vector] [--verbose] > params.csv\n"
    "\n"
    "Writes one parameter CSV with one bus per DBC file, in the order given; bus names are\n"
    "the file names without extension unless --bus-names gives them. Rates come from each\n"
    "message's GenMsgCycleTime, else (with --trace) the median gap between its frames in\n"
    "the trace LOG, else the file's default for it, else --rate (default 100 ms); with\n"
    "--trace a multiplexed signal gets the period of its mux page. The data source's\n"
    "slowest rate is 1000 ms. Each trace interface counts for the DBC whose identifiers its\n"
    "frames carry. Signals are named MESSAGE.SIGNAL in the Identifier column.\n"
    "\n"
    "The CSV is the same for both card families (--family is accepted for older\n"
    "scripts). Warnings on standard error name the message and signal of everything\n"
    "the CSV cannot express: value tables, signals longer than 32 bits or beyond their\n"
    "frame, extended multiplexing, repeated signal names (made unique), IEEE float signals\n"
    "(left out: the CSV's float kind converts an integer), DBC lines it cannot read (left\n"
    "out). One line per kind of warning, with a count; --verbose lists every one.\n"
    "\n"
    "Exit status 0 when the CSV was written, 1 when a file cannot be read or defines no\n"
    "message (it is no DBC file), 2 for a usage error or a standard output that is one of\n"
    "the DBC files.\n";

}  // namespace

int runImportDbc(const std::vector<std::string>& args) {
    const CliArgs cli(args, {"--bus-names", "--rate", "--family", "--trace"}, {"--verbose"});
    if (cli.wantsHelp()) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    DbcImportRequest request = dbcImportRequest(cli);
    InputFiles inputs;
    for (const std::string& file : request.files) {
        inputs.add(file, "a DBC file");
    }
    if (const auto tracePath = cli.value("--trace")) {
        inputs.add(*tracePath, "the trace");
    }
    refuseStandardOutputOnto(inputs);
    const std::vector<DbcBus> buses = readDbcBuses(request);
    if (const auto tracePath = cli.value("--trace")) {
        const TraceSurvey trace = surveyTrace(*tracePath);
        BusIdentifiers ids;
        for (const DbcBus& bus : buses) {
            ids.emplace_back();
            for (const DbcMessage& m : bus.dbc.messages) {
                ids.back().insert(m.id & 0x1FFFFFFFu);
            }
        }
        request.options.observed =
            observeMessages(trace, mapInterfacesByIdentifiers(trace, ids), buses).buses;
    }
    const DbcImport result = importDbcBuses(buses, request.options);
    if (cli.has("--verbose")) {
        for (const std::string& warning : result.warnings) {
            std::fprintf(stderr, "warning: %s\n", warning.c_str());
        }
    } else {
        printWarningKinds(stderr, result.warnings);
    }
    std::fprintf(stderr,
                 "rates: %u messages measured in the trace, %u from the DBC, %u at the default "
                 "rate\n",
                 result.rates.measured, result.rates.dbc, result.rates.fallback);
    std::fputs(result.csv.c_str(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

}  // namespace host
