// libFuzzer target for BLF logs (built with clang only): the input is the whole file, read
// from memory as the trace reader reads a file, every object to the end.
//   cansim_blf_fuzzer -max_len=4096 corpus/
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cansim/control.h"
#include "traffic/blf_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    std::string error;
    if (const std::unique_ptr<cansim::BlfReader> reader = cansim::BlfReader::open(file, error)) {
        cansim::ParsedLine parsed;
        cansim::SourceFrame frame;
        while (reader->next(parsed, frame)) {
            const uint32_t id = frame.id & ~CANSIM_EXTENDED_ID;
            if (parsed.kind == cansim::ParsedLine::kFrame &&
                (frame.dlc > 8 || id > ((frame.id & CANSIM_EXTENDED_ID) ? 0x1FFFFFFFu : 0x7FFu))) {
                __builtin_trap();
            }
        }
    }
    std::fclose(file);
    return 0;
}
