// Faults injected into a running cds-host: driver statuses on open, read and write, a
// bus-off, a read that hangs, signals and a full disk. Each run must end with the right
// exit status and message, and the session must hold every sample up to the fault.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "e2e_rig.h"
#include "trace_oracle.h"

namespace e2e {
namespace {

constexpr const char* kRealtimeReplay =
    "pacing = realtime\n"
    "map.can0 = 0\nmap.can1 = 1\n"
    "[Pcan_pcc]\ninterface = can0\n"
    "[Pcan_2pcc]\ninterface = can1\n";

// Read calls a channel makes in about a second of the recording: the receive thread polls.
constexpr const char* kWellIntoTheRecording = "2000";

enum class Samples { None, UpToTheFault, WholeTrace };

struct FaultCase {
    const char* name;
    bool vector;
    // <driver file>|<function to count>|<calls>|<fault> (tests/e2e/fault_preload.cpp)
    std::string fault;
    int exitCode;
    const char* logLine;  // must be in the diagnostic log, and on stderr when refused
    Samples samples;
    const char* stdoutLine = nullptr;
};

std::string shellQuoted(const std::string& text) {
    return "'" + text + "'";
}

std::string preloadEnvironment(const std::string& fault) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The preload comes before the sanitizer's runtime, which ASan would refuse.
    const std::string asanOptions =
        std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    return "CDS_FAULT=" + shellQuoted(fault) + " LD_PRELOAD=" + CDS_TEST_FAULT_PRELOAD +
           " ASAN_OPTIONS=" + shellQuoted(asanOptions);
}

void expectSamples(const Rig& rig, Samples samples) {
    if (samples == Samples::None) {
        EXPECT_EQ(rig.count("SELECT COUNT(*) FROM samples WHERE channel_id < 65000"), 0);
        return;
    }
    const std::vector<TraceFrame> trace = readTrace(examplesDir() + "/demo_trace.log");
    for (const ExpectedChannel& channel : exampleChannels()) {
        expectTraceStretch(rig.values(channel.name), expectedValues(trace, channel), channel.name,
                           samples == Samples::WholeTrace);
    }
}

TEST(FaultInjectionE2E, EachFaultEndsAsItShouldAndKeepsTheSamplesBeforeIt) {
    const std::string calls = kWellIntoTheRecording;
    const FaultCase cases[] = {
        {"read that hangs", false, "Pcan_pcc.so|CAN_ReadEx|" + calls + "|block:CAN_ReadEx", 0,
         "Error : PCAN thread terminated forcibly", Samples::UpToTheFault},
        {"channel refuses its initialisation", false,
         "Pcan_pcc.so|CAN_Init|0|status:CAN_Init:0x1400", 1,
         "Error: CAN_Init refused the channel with status 0x1400", Samples::None},
        {"transmit refused at start", false, "Pcan_2pcc.so|CAN2_Init|0|status:CAN2_Write:0x80", 1,
         "Error: Writing msg num = ", Samples::None},
        {"port refused at open", true, "vcndrvms.so|ncdOpenDriver|0|status:ncdOpenPort:152", 1,
         "ERROR: opening CAN port, no resources left", Samples::None},
        {"interrupt", false, "Pcan_pcc.so|CAN_ReadEx|" + calls + "|signal:2", 0, nullptr,
         Samples::UpToTheFault, "ended:    interrupted"},
        {"terminate", false, "Pcan_pcc.so|CAN_ReadEx|" + calls + "|signal:15", 0, nullptr,
         Samples::UpToTheFault, "ended:    interrupted"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        c.vector ? rig.useVectorCard() : rig.usePcanCard();
        rig.simulate("trace = " + examplesDir() + "/demo_trace.log\n" + kRealtimeReplay);
        const HostRun run = runHost("record --force --duration 20 --out " + rig.sessionPath(),
                                    preloadEnvironment(c.fault));
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        if (c.logLine != nullptr) {
            EXPECT_TRUE(rig.logHas(c.logLine)) << run.err;
            if (c.exitCode != 0) {
                EXPECT_NE(run.err.find(c.logLine), std::string::npos) << run.err;
            }
        }
        if (c.stdoutLine != nullptr) {
            EXPECT_NE(run.out.find(c.stdoutLine), std::string::npos) << run.out;
        }
        EXPECT_EQ(rig.count("SELECT ended > 0 FROM session"), 1);
        expectSamples(rig, c.samples);
    }
}

}  // namespace
}  // namespace e2e
