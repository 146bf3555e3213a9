// End to end on the kernel's CAN stack: canplayer replays the example trace onto two
// virtual CAN interfaces while cds-host records through the SocketCAN driver libraries.
// Needs vcan0 and vcan1 up (scripts/lib/vm/socketcan-e2e runs it so in the test machine);
// skipped elsewhere.
#include <gtest/gtest.h>
#include <net/if.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "e2e_rig.h"
#include "host_runner.h"
#include "trace_checks.h"

namespace e2e {
namespace {

class SocketCanE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        if (if_nametoindex("vcan0") == 0 || if_nametoindex("vcan1") == 0) {
            GTEST_SKIP() << "needs the virtual CAN interfaces vcan0 and vcan1";
        }
        m_rig.usePcanCard();
        // A replay on an emulated machine starts a few seconds after the acquisition.
        m_rig.setting("Time Out Interval", "5000");
        useInterfaces("vcan0", "vcan1");
    }

    void useInterfaces(const std::string& first, const std::string& second) {
        const std::string config =
            "[Pcan_pcc]\ninterface = " + first + "\n[Pcan_2pcc]\ninterface = " + second + "\n";
        // Restored by m_config.
        setenv("CDS_SOCKETCAN_CONFIG", m_rig.write("socketcan.ini", config).c_str(), 1);
    }

    Rig m_rig;
    testsupport::ScopedEnv m_driverPath{"CDS_DRIVER_PATH", CDS_TEST_SOCKETCAN_DRIVER_DIR};
    testsupport::ScopedEnv m_config{"CDS_SOCKETCAN_CONFIG", nullptr};
};

TEST_F(SocketCanE2E, RecordsTheTraceReplayedOntoTheBuses) {
    std::string output;
    int status = -1;
    std::thread recorder([&] { status = runHost("record --out " + m_rig.sessionPath(), output); });
    // Replay once the acquisition has flushed the adapters' queues and reads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m_rig.logHas("Creating thread for PCAN card") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The acquisition's threads poll without pause; ahead of them in real-time priority,
    // canplayer keeps the trace's pacing to the millisecond the parameters' grids need.
    const std::string replay =
        "chrt -f 50 canplayer -I " + examplesDir() + "/demo_trace.log vcan0=can0 vcan1=can1";
    const int replayed = std::system(replay.c_str());
    recorder.join();
    ASSERT_EQ(replayed, 0);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("ended:    the data source ended the session"), std::string::npos)
        << output;
    expectWholeTrace(m_rig, {.lapGapToleranceNs = 100'000'000, .lateFramesDropped = true});
    if (HasFailure()) {
        ADD_FAILURE() << output;
    }
}

TEST_F(SocketCanE2E, AMissingOrDownInterfaceRefusesToStartAndSaysWhich) {
    struct Case {
        const char* second;
        const char* before;
        const char* line;
        const char* after;
    };
    const Case cases[] = {
        {"vcan9", "true", "cds-socketcan: Pcan_2pcc: interface vcan9 does not exist", "true"},
        {"vcan1", "ip link set vcan1 down",
         "cds-socketcan: Pcan_2pcc: interface vcan1 is down (bring it up: ip link set vcan1 up)",
         "ip link set vcan1 up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        useInterfaces("vcan0", c.second);
        ASSERT_EQ(std::system(c.before), 0);
        std::string output;
        const int status = runHost("record --force --out " + m_rig.sessionPath(), output);
        ASSERT_EQ(std::system(c.after), 0);
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find(c.line), std::string::npos) << output;
        EXPECT_NE(output.find("the acquisition did not start"), std::string::npos) << output;
    }
}

TEST_F(SocketCanE2E, AdaptersListsTheVirtualInterfacesAndTheLibrariesOnThem) {
    std::string output;
    ASSERT_EQ(runHost("adapters", output), 0) << output;
    for (const char* text : {"  vcan0      up     -           virtual", "  Pcan_pcc.so   vcan0",
                             "  Pcan_2pcc.so  vcan1"}) {
        EXPECT_NE(output.find(text), std::string::npos) << text << "\nin:\n" << output;
    }
}

}  // namespace
}  // namespace e2e
