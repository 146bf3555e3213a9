// libFuzzer target: the per-user profile. The input is the profile file; every key of the
// data source's section is read, one is written, and what was written must read back.
// Run with scripts/fuzz profile_fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "platform/profile.h"

namespace {

constexpr const char* kSection = "CANDataSource";
constexpr const char* kKeys[] = {"CSV File Path",   "CAN MSG CSV File",  "CAN 1 Frequency",
                                 "CAN 2 Frequency", "Time Out Interval", "CAN Ch1 Sel",
                                 "CAN Ch2 Sel",     "Card Sel",          "Lib Sel",
                                 "Lap Trigger",     "Lap Trigger ID"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("CDS_PROFILE", fuzzsupport::scratchPath("profile.ini").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::writeScratch("profile.ini", data, size);
    std::string before[std::size(kKeys)];
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        before[i] = platform::getProfileString(kSection, kKeys[i]);
    }
    if (!platform::writeProfileString(kSection, "Lap Trigger ID", "0x1A0")) {
        return 0;
    }
    if (platform::getProfileString(kSection, "Lap Trigger ID") != "0x1A0") {
        __builtin_trap();
    }
    // Writing one key never changes another.
    for (size_t i = 0; i + 1 < std::size(kKeys); ++i) {
        if (platform::getProfileString(kSection, kKeys[i]) != before[i]) {
            __builtin_trap();
        }
    }
    return 0;
}
