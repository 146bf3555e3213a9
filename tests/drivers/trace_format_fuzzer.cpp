// libFuzzer target for the trace formats (built with clang only): the first line picks
// the format, every line within the trace reader's limits goes through it, as the trace
// reader does.
//   cansim_trace_format_fuzzer -max_len=2000 corpus/
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "traffic/trace_format.h"
#include "traffic/trace_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<cansim::TraceFormat> format;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // The trace reader refuses such lines itself; no format ever sees them.
        if (line.size() > cansim::TraceReader::kMaxLine ||
            line.find('\0') != std::string_view::npos) {
            continue;
        }
        if (!format) {
            format = cansim::formatFor(line);
        }
        cansim::SourceFrame frame;
        const cansim::ParsedLine parsed = format->parse(line, frame);
        if (parsed.kind == cansim::ParsedLine::kFrame && frame.dlc > 8) {
            __builtin_trap();
        }
    }
    return 0;
}
