// `cds-host import-dbc`: one parameter CSV from one DBC file per bus, on standard output,
// with warnings on standard error.
#include <cstdio>
#include <filesystem>

#include "cli_args.h"
#include "commands.h"
#include "dbc_import.h"
#include "output_path.h"

namespace host {
namespace {

constexpr const char* kHelp =
    "usage: cds-host import-dbc BUS0.dbc [BUS1.dbc ...] [--bus-names A,B] [--rate MS]\n"
    "                           [--family pcan|vector] > params.csv\n"
    "\n"
    "Writes one parameter CSV with one bus per DBC file, in the order given; bus names are\n"
    "the file names without extension unless --bus-names gives them. Rates come from each\n"
    "message's GenMsgCycleTime, else the file's default for it, else --rate (default 100\n"
    "ms); the data source's slowest rate is 1000 ms.\n"
    "\n"
    "Motorola signals of frames shorter than 8 bytes are placed for the card family:\n"
    "Vector cards hand such frames over 8 x (8 - DLC) bits lower than PCAN cards\n"
    "(default pcan). Warnings on standard error name the message and signal of everything\n"
    "the CSV cannot express: value tables, signals longer than 32 bits or beyond their\n"
    "frame, extended multiplexing, repeated signal names (made unique), IEEE float signals\n"
    "(left out: the CSV's float kind converts an integer).\n"
    "\n"
    "Exit status 0 when the CSV was written, 1 when a file cannot be read or defines no\n"
    "message (it is no DBC file), 2 for a usage error or a standard output that is one of\n"
    "the DBC files.\n";

}  // namespace

int runImportDbc(const std::vector<std::string>& args) {
    const CliArgs cli(args, {"--bus-names", "--rate", "--family"}, {});
    if (cli.wantsHelp()) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    const DbcImportRequest request = dbcImportRequest(cli);
    InputFiles inputs;
    for (const std::string& file : request.files) {
        inputs.add(file, "a DBC file");
    }
    refuseStandardOutputOnto(inputs);
    const DbcImport result = importDbcFiles(request);
    for (const std::string& warning : result.warnings) {
        std::fprintf(stderr, "warning: %s\n", warning.c_str());
    }
    std::fputs(result.csv.c_str(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

}  // namespace host
