// Faults injected into a running cds-host: driver statuses on open, read and write, a
// bus-off, records that are no frames (status records, remote records, error frames), time
// stamps that wrap, a read that hangs, signals and a full disk. Each run must end with the
// right exit status and message, and the session must hold every sample up to the fault
// (all of them where the fault loses nothing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "e2e_rig.h"
#include "trace_oracle.h"

namespace e2e {
namespace {

constexpr const char* kRealtimeReplay =
    "pacing = realtime\n"
    "map.can0 = 0\nmap.can1 = 1\n"
    "[Pcan_pcc]\ninterface = can0\n"
    "[Pcan_2pcc]\ninterface = can1\n";

// The trace plays in real time from the channel's initialisation; on a loaded machine the
// acquisition may take a while to start reading, and the start-up clears what came meanwhile.
constexpr size_t kMayMissWhileStarting = 100;

// Read calls a channel makes early in the trace's four seconds. The fault must come while
// the trace plays: a loaded machine polls less often, and a Vector thread makes about one
// call per frame, so a count near the whole trace's calls may never be reached.
constexpr const char* kEarlyInTheTrace = "200";

// What the session must hold of the trace: nothing, an unbroken stretch from the start
// (the samples up to the fault, or more), all of it (a fault that loses nothing), or some
// samples (a bus-off recovery restarts the replay, so values come twice).
enum class Samples { None, UpToTheFault, All, Some };

struct FaultCase {
    const char* name;
    bool vector;
    // <driver file>|<function to count>|<calls>|<fault> (tests/e2e/fault_preload.cpp)
    std::string fault;
    int exitCode;
    const char* logLine;  // must be in the diagnostic log, and on stderr when refused
    Samples samples;
    const char* stdoutLine = nullptr;
    int eventCode = -1;  // the session event the fault raises, once
    // A directory of build/drivers/variants/ searched first: driver libraries that lack
    // a function.
    const char* driverVariant = nullptr;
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

std::string faultEnvironment(const FaultCase& c) {
    std::string environment;
    if (c.driverVariant != nullptr) {
        environment = "CDS_DRIVER_PATH=" + driverDir() + "/variants/" + c.driverVariant + ":" +
                      driverDir() + " ";
    }
    return c.fault.empty() ? environment : environment + preloadEnvironment(c.fault);
}

void expectSamples(const Rig& rig, Samples samples) {
    if (samples == Samples::None || samples == Samples::Some) {
        const int64_t count = rig.count("SELECT COUNT(*) FROM samples WHERE channel_id < 65000");
        EXPECT_EQ(count > 0, samples == Samples::Some) << count;
        return;
    }
    const std::vector<TraceFrame> trace = readTrace(examplesDir() + "/demo_trace.log");
    for (const ExpectedChannel& channel : exampleChannels()) {
        expectTraceStretch(rig.values(channel.name), expectedValues(trace, channel), channel.name,
                           samples == Samples::All, kMayMissWhileStarting);
    }
}

TEST(FaultInjectionE2E, EachFaultEndsAsItShouldAndKeepsTheSamplesBeforeIt) {
    const std::string calls = kEarlyInTheTrace;
    const FaultCase cases[] = {
        {"read that hangs", false, "Pcan_pcc.so|CAN_ReadEx|" + calls + "|block:CAN_ReadEx", 0,
         "Error : PCAN thread terminated forcibly", Samples::UpToTheFault},
        {"channel refuses its initialisation", false,
         "Pcan_pcc.so|CAN_Init|0|status:CAN_Init:0x1400", 1,
         "Error: CAN_Init refused the channel with status 0x1400", Samples::None},
        {"transmit refused at start", false, "Pcan_2pcc.so|CAN2_Init|0|status:CAN2_Write:0x80", 1,
         "Error: Writing msg num = ", Samples::None},
        {"driver without time stamps", false, "", 1,
         "ERROR: Pcan_pcc.dll Version doesn't support the timestamp", Samples::None, nullptr, -1,
         "pcan-no-readex"},
        {"port refused at open", true, "vcndrvms.so|ncdOpenDriver|0|status:ncdOpenPort:152", 1,
         "ERROR: opening CAN port, no resources left", Samples::None},
        {"read status of a lost handle", false,
         "Pcan_pcc.so|CAN_ReadEx|" + calls + "|status:CAN_ReadEx:0x1C00", 0,
         "ERROR: PCAN status, ERRMASK_ILLHANDLE (reading channel 1)", Samples::UpToTheFault,
         nullptr, 3},
        {"bus-off", false, "Pcan_pcc.so|CAN_ReadEx|" + calls + "|bus-off", 0,
         "ERROR: PCAN ReadEx status, BUSOFF", Samples::Some, nullptr, 5},
        // The vendor's library may report the bus in a record a read returns with OK: never
        // a frame, and handled as the read status its error code names.
        {"bus-off by status record", false,
         "Pcan_pcc.so|CAN_ReadEx|" + calls + "|status-record:0x10", 0,
         "ERROR: PCAN ReadEx status, BUSOFF", Samples::Some, nullptr, 5},
        {"bus warning by status record", false,
         "Pcan_pcc.so|CAN_ReadEx|" + calls + "|status-record:0x08", 0,
         "ERROR: PCAN status, ERR_BUSHEAVY (reading channel 1)", Samples::All, nullptr, 4},
        {"remote record", false, "Pcan_pcc.so|CAN_ReadEx|" + calls + "|remote:0x100", 0, nullptr,
         Samples::All},
        {"Vector error frame", true, "vcndrvms.so|ncdReceive1|" + calls + "|error-frame:0", 0,
         "Warning: 1 CAN error frames received on the vector card were not recorded", Samples::All},
        // The port's 32-bit stamps wrap 2 s into the trace.
        {"Vector time stamps wrap", true, "vcndrvms.so|ncdOpenDriver|0|stamp-start:4294767296", 0,
         nullptr, Samples::All},
        {"Vector read status", true, "vcndrvms.so|ncdReceive1|" + calls + "|status:ncdReceive1:118",
         0, "ERROR: Unable to read data, invalid port handle", Samples::UpToTheFault,
         "ended:    the data source ended the session", 10},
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
        const HostRun run =
            runHost("record --force --duration 20 --out " + rig.sessionPath(), faultEnvironment(c));
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        if (c.logLine != nullptr) {
            EXPECT_TRUE(rig.logHas(c.logLine)) << run.err;
            if (c.exitCode != 0) {
                EXPECT_NE(run.err.find(c.logLine), std::string::npos) << run.err;
            }
        }
        if (c.eventCode >= 0) {
            // Logged once, however often the driver repeats it.
            const std::string log = testsupport::ReadFile(rig.file("host/log/CANDataSource.txt"));
            EXPECT_EQ(log.find(c.logLine), log.rfind(c.logLine)) << log;
            EXPECT_EQ(rig.count("SELECT COUNT(*) FROM events WHERE code = " +
                                std::to_string(c.eventCode)),
                      1);
        }
        if (c.stdoutLine != nullptr) {
            EXPECT_NE(run.out.find(c.stdoutLine), std::string::npos) << run.out;
        }
        EXPECT_EQ(rig.count("SELECT ended > 0 FROM session"), 1);
        expectSamples(rig, c.samples);
    }
}

// The session goes onto a file system of its own, too small for the whole recording: a
// mount namespace of the test's own, where the machine allows one.
TEST(FaultInjectionE2E, AFullDiskStopsTheRecordingAndKeepsWhatWasWritten) {
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no private mount namespace here (unshare -rm refused), so no small "
                        "tmpfs to fill: the full-disk case is not run";
    }
    Rig rig;
    rig.usePcanCard();
    rig.simulate("trace = " + examplesDir() + "/demo_trace.log\n" + kRealtimeReplay);
    const std::string small = rig.file("small");
    std::filesystem::create_directories(small);
    // Mounts a tmpfs that holds the definitions and a part of the samples, runs cds-host on
    // it and copies what it left out of the namespace, where the rig reads it.
    const std::string script = rig.file("on-small-disk.sh");
    std::ofstream(script) << "mount -t tmpfs -o size=384k tmpfs " << small << " || exit 97\n"
                          << "\"$@\"\nstatus=$?\n"
                          << "cp " << small << "/session.sqlite* " << rig.file("") << "\n"
                          << "exit $status\n";
    const HostRun run = runHost("record --duration 20 --out " + small + "/session.sqlite",
                                "unshare -rm sh " + script);
    EXPECT_EQ(run.signal, 0) << run.err;
    ASSERT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("the session file stopped taking data: database or disk is full (" +
                           small + "/session.sqlite)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("ended:    the session store failed"), std::string::npos) << run.out;
    // The summary counts the rows the file holds, no more.
    const std::string inFile =
        std::to_string(rig.count("SELECT COUNT(*) FROM samples WHERE raw IS NOT NULL"));
    EXPECT_NE(run.out.find("samples:  " + inFile + " "), std::string::npos) << run.out;
    EXPECT_EQ(rig.count("SELECT ended > 0 FROM session"), 1);
    expectSamples(rig, Samples::UpToTheFault);
}

}  // namespace
}  // namespace e2e
