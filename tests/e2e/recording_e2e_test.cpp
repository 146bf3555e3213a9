// End to end: the real plug-in, loaded by the reference host, records the example trace
// from the simulated adapters of both families into a real SQLite session file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "e2e_rig.h"
#include "host_runner.h"
#include "trace_checks.h"
#include "trace_oracle.h"

namespace e2e {
namespace {

using host::RecordEnd;

constexpr const char* kPcanReplay =
    "pacing = fast\n"
    "[Pcan_pcc]\ninterface = can0\n"
    "[Pcan_2pcc]\ninterface = can1\n";

std::string replay(const char* routing) {
    return "trace = " + examplesDir() + "/demo_trace.log\n" + routing;
}

TEST(RecordingE2E, PcanCardRecordsBothBusesAndEndsOnTheNoDataTimeOut) {
    Rig rig;
    rig.usePcanCard();
    rig.simulate(replay(kPcanReplay));
    const host::RecordOutcome outcome = rig.record();

    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.end, RecordEnd::EndedBySource);
    EXPECT_TRUE(rig.logHas("WARNING: No data received since 1 seconds, Stop recording"));
    expectWholeTrace(rig);
    EXPECT_EQ(outcome.status.store.badSamples + outcome.status.store.unknownChannel, 0u);
    EXPECT_EQ(outcome.status.refusedCalls, 0u);

    // The start-up file's frames went out on the channel each line names.
    const auto first = rig.driver("Pcan_pcc").transmitted();
    const auto second = rig.driver("Pcan_2pcc").transmitted();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id, 0x600u);
    EXPECT_EQ(first[0].dlc, 8);
    EXPECT_EQ(first[0].data[0], 0x01);
    EXPECT_EQ(first[0].data[1], 0x10);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].id, 0x601u);
    EXPECT_EQ(second[0].dlc, 4);
    EXPECT_EQ(second[0].data[3], 0x5A);
    EXPECT_EQ(second[1].id, 0x602u);
}

TEST(RecordingE2E, VectorCardRecordsBothBuses) {
    Rig rig;
    rig.useVectorCard();
    rig.simulate(replay("pacing = fast\nmap.can0 = 0\nmap.can1 = 1\n"));
    const host::RecordOutcome outcome = rig.record();

    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.end, RecordEnd::EndedBySource);
    expectWholeTrace(rig);
    EXPECT_EQ(rig.driver("vcndrvms").transmitted().size(), 3u);
}

TEST(RecordingE2E, AnAdapterWithoutTrafficEndsTheSessionAfterTheTimeOut) {
    Rig rig;
    rig.usePcanCard();
    rig.simulate("[Pcan_pcc]\ninterface = can0\n");
    const host::RecordOutcome outcome = rig.record();

    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.end, RecordEnd::EndedBySource);
    EXPECT_EQ(rig.count("SELECT COUNT(*) FROM samples WHERE channel_id < 65000"), 0);
    EXPECT_GE(rig.count("SELECT ended FROM session"), 1);
    EXPECT_TRUE(rig.logHas("WARNING: No data received since 1 seconds, Stop recording"));
}

// A start that blocks the host's thread (here a long pause after a start-up frame) still
// ends when the recording's duration is up: the host stops it from another thread.
TEST(RecordingE2E, TheDurationEndsAStartBlockedInAStartUpPause) {
    Rig rig;
    rig.useVectorCard();
    testsupport::TempDir files;
    rig.setting("CAN MSG CSV File", files.write("startup.csv", "0,0x100,1,1,,,,,,,,600000\n"));
    rig.recordDuration = std::chrono::milliseconds(300);
    const host::RecordOutcome outcome = rig.record();

    EXPECT_EQ(outcome.end, RecordEnd::Duration);
    EXPECT_TRUE(rig.logHas("cut to 10000 msec"));
    EXPECT_TRUE(rig.logHas("Warning: Start-up messages interrupted by a stop request"));
}

// Settings or files that keep the acquisition from starting: the session ends without
// definitions and the diagnostic log says why.
TEST(RecordingE2E, RefusesToStartAndLogsWhy) {
    const struct {
        const char* name;
        std::function<void(Rig&)> arrange;
        const char* logLine;
    } cases[] = {
        {"both channels (None)",
         [](Rig& rig) {
             rig.setting("CAN Ch1 Sel", "-1");
             rig.setting("CAN Ch2 Sel", "-1");
         },
         "(None) is selected for both the bus, Select the valid bus"},
        {"bad parameter file",
         [](Rig& rig) {
             const std::string bad = rig.file("bad.csv");
             std::ofstream(bad) << "Bus,Only\nCAN ID,x,,,,Name\n0x100,,,,,Speed,7,16,,NO,NO,,"
                                   "1,0,,%d,,0,1,,0,1,-,\n";
             rig.setting("CSV File Path", bad);
             rig.setting("CAN Ch2 Sel", "-1");
         },
         "ERROR: Parameter 0x100:Speed rate is not defined"},
        {"missing parameter file",
         [](Rig& rig) { rig.setting("CSV File Path", rig.file("absent.csv")); },
         "Unable to open CAN csv file: '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.usePcanCard();
        rig.simulate(replay(kPcanReplay));
        c.arrange(rig);
        const host::RecordOutcome outcome = rig.record();
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(outcome.end, RecordEnd::EndedBySource);
        EXPECT_TRUE(rig.logHas(c.logLine))
            << testsupport::ReadFile(rig.file("host/log/CANDataSource.txt"));
        EXPECT_EQ(rig.count("SELECT COUNT(*) FROM samples"), 0);
    }
}

TEST(RecordingE2E, AMissingDriverLibraryRefusesToStart) {
    Rig rig;
    rig.usePcanCard();
    testsupport::TempDir emptyDriverDir;
    const testsupport::ScopedEnv drivers("CDS_DRIVER_PATH", emptyDriverDir.path().c_str());
    const host::RecordOutcome outcome = rig.record();
    EXPECT_FALSE(outcome.started);
    EXPECT_TRUE(rig.logHas("Error: PCAN DLL could not be loaded!"));
}

// The bus-off comes after the first channel's driver has seen a number of reads, so it
// always lands while the trace plays (four seconds of it), whatever the machine's load.
// Triggered from the host's status line instead, it could come after the whole trace had
// played; the recovery then restarts the replay just as the no-data time-out falls due, and
// the acquisition ends with the trace recorded once.
TEST(RecordingE2E, RecordingGoesOnAfterABusOff) {
    constexpr uint64_t kReadsBeforeBusOff = 100;
    Rig rig;
    rig.usePcanCard();
    rig.simulate(
        replay("pacing = realtime\n[Pcan_pcc]\ninterface = can0\n"
               "[Pcan_2pcc]\ninterface = can1\n"));
    DriverControl& first = rig.driver("Pcan_pcc");
    std::atomic<int> busOff{CANSIM_E_NOT_DELIVERED};
    std::thread trigger([&] {
        if (first->wait_calls("CAN_ReadEx", kReadsBeforeBusOff, 30000) == 1) {
            busOff = first->bus_off(0);
        }
    });
    const host::RecordOutcome outcome = rig.record();
    trigger.join();
    ASSERT_EQ(busOff, CANSIM_OK);
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(rig.logHas("ERROR: PCAN ReadEx status, BUSOFF"));
    // The recovery initialised the channels again, which restarts the replay: the first
    // bus goes on delivering the whole trace after the values it delivered before.
    const std::vector<TraceFrame> trace = readTrace(examplesDir() + "/demo_trace.log");
    const ExpectedChannel engineSpeed = exampleChannels().front();
    ASSERT_EQ(engineSpeed.name, "EngineSpeed");
    EXPECT_GT(rig.values(engineSpeed.name).size(), expectedValues(trace, engineSpeed).size());
    EXPECT_EQ(outcome.end, RecordEnd::EndedBySource);
}

TEST(RecordingE2E, AnArmedAcquisitionReportsTheRecorderResetOnce) {
    Rig rig;
    rig.usePcanCard();
    rig.simulate(replay(kPcanReplay));
    std::vector<std::string> lines;
    const host::RecordOutcome outcome =
        rig.record(true, [&](const std::string& line) { lines.push_back(line); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "arm: armed");
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.recorderReset);
    EXPECT_FALSE(rig.recorderResetAgain());
    EXPECT_TRUE(rig.logHas("Reset the auto recorder"));
}

TEST(RecordingE2E, TheCommandLineRecordsInspectsAndReportsARefusedStart) {
    Rig rig;
    rig.usePcanCard();
    rig.simulate(replay(kPcanReplay));
    HostRun run = runHost("record --out " + rig.sessionPath());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("ended:    the data source ended the session"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("laps:     2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frames lost to the queue bound: 0  late on the grid: 0"),
              std::string::npos)
        << run.out;

    run = runHost("inspect " + rig.sessionPath());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("GpsSatellites"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("events: 0  laps: 2"), std::string::npos) << run.out;

    // The session file is never replaced without --force: refused before anything starts.
    run = runHost("record --out " + rig.sessionPath());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("use --force"), std::string::npos) << run.err;

    rig.setting("CAN Ch1 Sel", "-1");
    rig.setting("CAN Ch2 Sel", "-1");
    run = runHost("record --force --out " + rig.sessionPath());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("the acquisition did not start"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(None) is selected for both the bus, Select the valid bus"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace e2e
