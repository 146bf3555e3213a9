// libFuzzer target for the DBC reader and the CSV it becomes (built with clang only):
//   cds_dbc_fuzzer -max_len=4000 corpus/
// Inputs beyond what readDbcFile accepts (kMaxDbcBytes) are passed over, as the command
// never parses them. Every parameter name the CSV holds must be unique, however often a
// signal name repeats.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "dbc/dbc_file.h"
#include "dbc/dbc_to_csv.h"

namespace {

// Column 5 of every row after the header: the parameter names.
bool namesAreUnique(std::string_view csv) {
    std::set<std::string_view> names;
    bool header = true;
    while (!csv.empty()) {
        const size_t end = std::min(csv.find('\n'), csv.size());
        std::string_view row = csv.substr(0, end);
        csv.remove_prefix(std::min(end + 1, csv.size()));
        if (header || row.rfind("Bus,", 0) == 0) {
            header = false;
            continue;
        }
        size_t start = 0;
        for (int column = 0; column < 5 && start != std::string_view::npos; ++column) {
            const size_t comma = row.find(',', start);
            start = comma == std::string_view::npos ? comma : comma + 1;
        }
        if (start == std::string_view::npos) {
            continue;
        }
        if (!names.insert(row.substr(start, row.find(',', start) - start)).second) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > host::kMaxDbcBytes) {
        return 0;
    }
    try {
        host::DbcBus bus{"Bus",
                         host::parseDbc(std::string(reinterpret_cast<const char*>(data), size))};
        const host::DbcImport result = host::dbcToParameterCsv({bus}, {});
        if (result.csv.empty() || !namesAreUnique(result.csv)) {
            __builtin_trap();  // the header row is always there; names are made unique
        }
    } catch (const host::DbcError&) {
    }
    return 0;
}
