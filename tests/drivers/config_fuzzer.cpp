// libFuzzer target for the simulated drivers' configuration file parser (clang only):
//   cansim_config_fuzzer -max_len=4096 corpus/
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "traffic/sim_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cansim::SimConfig config;
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (cansim::parseConfig(text, "/nonexistent", config, error) && config.vectorChannels &&
        config.vectorChannels->size() > cansim::kMaxChannels) {
        __builtin_trap();
    }
    return 0;
}
