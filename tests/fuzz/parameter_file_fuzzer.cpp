// libFuzzer target: a parameter file through the real loader (three passes, channel
// definitions at a recording host) and, when it loads, the decoder: frames carrying the
// identifiers the file names are decoded on its first two buses.
// Run with scripts/fuzz parameter_file_fuzzer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "config/settings_store.h"
#include "decode_harness.h"
#include "fuzz_scratch.h"
#include "null_loader_hooks.h"
#include "params/csv_notation.h"
#include "params/parameter_loader.h"

namespace {

constexpr size_t kMaxFrames = 64;
constexpr uint64_t kFrameSpacingNs = 1'000'000;

// One frame per line that starts with a "0x" identifier, its payload the line's first bytes.
void DecodeFramesNamedIn(std::string_view text, proctest::DecodeHarness& harness) {
    uint64_t timeNs = 0;
    size_t frames = 0;
    while (!text.empty() && frames < kMaxFrames) {
        const size_t lineEnd = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, lineEnd);
        text.remove_prefix(std::min(lineEnd + 1, text.size()));
        uint32_t canId = 0;
        if (!ParseHexIdentifier(line.substr(0, line.find(',')), canId)) {
            continue;
        }
        std::array<uint8_t, 8> payload{};
        std::copy_n(line.begin(), std::min(line.size(), payload.size()), payload.begin());
        for (uint8_t bus = 0; bus < 2; ++bus) {
            harness.Decode(proctest::MakeFrame(canId, timeNs, payload, 8, bus));
            timeNs += kFrameSpacingNs;
        }
        ++frames;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("CDS_PROFILE", fuzzsupport::scratchPath("profile.ini").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    proctest::DecodeHarness harness;
    CTCanSettings settings;
    settings.SetParameterFilePath(fuzzsupport::writeScratch("params.csv", data, size));
    auto tables = std::make_shared<CTParameterTables>();
    harness.shared->nAcqState.store(ACQ_PARAMETER_LOAD_DUE);
    testsupport::NullLoaderHooks hooks;
    CTParameterLoader(settings, *tables, *harness.hostLink, *harness.log, *harness.shared, hooks)
        .Run();
    if (harness.shared->nAcqState.load() != ACQ_PARAMETER_LOAD_DUE) {
        return 0;
    }
    harness.Load(tables);
    DecodeFramesNamedIn({reinterpret_cast<const char*>(data), size}, harness);
    return 0;
}
