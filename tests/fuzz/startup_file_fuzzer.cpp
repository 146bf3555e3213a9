// libFuzzer target: the start-up message file, read into its table and every value taken
// as the sending branches take it. Run with scripts/fuzz startup_file_fuzzer.
#include <cstddef>
#include <cstdint>

#include "adapters/startup/startup_message_table.h"
#include "fuzz_scratch.h"
#include "platform/framework_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CTStartupMessageTable table;
    try {
        table.Read(fuzzsupport::writeScratch("startup.csv", data, size));
    } catch (const platform::FrameworkException&) {
        // An over-long line is refused with an exception; what was read before stays.
    }
    for (size_t n = 0; n < table.Count(); ++n) {
        for (size_t column = 0; column < STARTUP_COLUMN_COUNT; ++column) {
            table.Value(n, column);
        }
        table.DelayMs(n);
    }
    return 0;
}
