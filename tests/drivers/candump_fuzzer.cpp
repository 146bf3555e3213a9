// libFuzzer target for the candump line parser (built with clang only):
//   cansim_candump_fuzzer -max_len=200 corpus/
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "traffic/candump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cansim::SourceFrame frame;
    uint64_t timeNs = 0;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (cansim::parseCandumpLine(line, frame, timeNs) == cansim::CandumpLine::kFrame &&
        frame.dlc > 8) {
        __builtin_trap();
    }
    return 0;
}
