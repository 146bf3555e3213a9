// libFuzzer target for the DBC reader and the CSV it becomes (built with clang only):
//   cds_dbc_fuzzer -max_len=4000 corpus/
#include <cstddef>
#include <cstdint>
#include <string>

#include "dbc_file.h"
#include "dbc_to_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        host::DbcBus bus{"Bus",
                         host::parseDbc(std::string(reinterpret_cast<const char*>(data), size))};
        const host::DbcImport result = host::dbcToParameterCsv({bus}, {});
        if (result.csv.empty()) {
            __builtin_trap();  // the header row is always there
        }
    } catch (const host::DbcError&) {
    }
    return 0;
}
