// Acquisitions driven through the data source's operations against the simulated PCAN
// and Vector drivers: arming, the stages of Step, the thread start, the stop sequence with
// its lines, the recorder reset, failures, and a thread that ignores every request to end.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "config/settings_store.h"
#include "platform/fake_clock.h"
#include "platform/thread.h"
#include "plugin/can_data_source.h"
#include "recording_host.h"
#include "simulated_driver.h"
#include "temp_dir.h"

namespace {

constexpr const char* kParameterFile =
    "CAN ID,Bus,Mux Start,Mux Length,Mux Order,Name,Start Bit,Length,Mux ID,Signed,Float,"
    "Byte Order,Factor,Offset,Description,Format,Units,Min,Max,Identifier,Warn Min,Warn Max,"
    "Rate,Sub Rate\n"
    "Bus,A\n"
    "0x100,,,,,Speed,7,8,-,NO,NO,LSB_FIRST,1,0,speed,%d,km/h,0,255,,0,255,10,-\n";

size_t ThreadCount() {
    size_t nCount = 0;
    if (DIR* pDir = opendir("/proc/self/task")) {
        while (dirent* pEntry = readdir(pDir)) {
            nCount += pEntry->d_name[0] != '.';
        }
        closedir(pDir);
    }
    return nCount;
}

template <typename Predicate>
bool WaitFor(Predicate predicate) {
    for (int i = 0; i < 2000; ++i) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return predicate();
}

// One fake clock for the whole program, installed for each test: a thread that a test
// abandons may still read the clock after that test has ended.
class ProgramFakeClock {
  public:
    ProgramFakeClock() { platform::setClock(&Clock()); }
    ~ProgramFakeClock() { platform::setClock(nullptr); }
    platform::FakeClock* operator->() { return &Clock(); }

  private:
    static platform::FakeClock& Clock() {
        static auto* pClock = new platform::FakeClock;
        return *pClock;
    }
};

class AcquisitionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir.file("cds/Log"));
        m_pSource = std::make_unique<CTCANDataSource>(platform::currentModule());
        CTCanSettings& settings = m_pSource->Settings();
        settings.SetParameterFilePath(m_dir.write("params.csv", kParameterFile));
        settings.SetCardFamily(1);
        settings.SetCardType(0);
        settings.SetTimeOut(1000);
        settings.RebuildBusList();
        settings.SaveOnConfirmation(std::string("A"), std::nullopt, "1000");
        m_pSource->SetHostInterface(&m_host);
        m_pSource->SetSessionHandle(9);
    }
    void TearDown() override { m_pSource.reset(); }

    std::string Log() { return testsupport::ReadFile(m_pSource->LogPath()); }
    bool LogHas(const std::string& strLine) {
        return Log().find(" " + strLine) != std::string::npos;
    }
    // The lines logged after their time stamps, in order.
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        const std::string strLog = Log();
        size_t nPos = 0;
        while ((nPos = strLog.find("\r\n", nPos)) != std::string::npos) {
            const size_t nEnd = strLog.find("\r\n", nPos + 2);
            const std::string strLine = strLog.substr(nPos + 2, nEnd - nPos - 2);
            lines.push_back(strLine.substr(std::min(strLine.size(), size_t{29})));
            nPos += 2;
        }
        return lines;
    }
    void StepToRunning() {
        ASSERT_EQ(m_pSource->Start(), 1);
        for (int i = 0; i < 3; ++i) {
            m_pSource->Step();
        }
        ASSERT_EQ(m_pSource->AcquisitionState(), ACQ_THREADS_DUE_OR_RUNNING) << Log();
        ASSERT_TRUE(m_pSource->HasThreads());
    }
    // The receive thread hangs in its driver read, so the stop sequence abandons it; it
    // comes back at release("CAN_ReadEx").
    void StopWhileTheReadHangs() {
        StepToRunning();
        ASSERT_EQ(m_driver->block_calls("CAN_ReadEx", 1), CANSIM_OK);
        ASSERT_EQ(m_driver->wait_blocked("CAN_ReadEx", 5000), 1);
        m_pSource->Stop();
    }
    void PushFrame(uint32_t dwId, uint8_t byValue) {
        CansimFrame frame{};
        frame.id = dwId;
        frame.dlc = 8;
        frame.data[0] = byValue;
        frame.timeMode = CANSIM_TIME_NOW;
        ASSERT_EQ(m_driver->push_frame(&frame), CANSIM_OK);
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_profile{"CDS_PROFILE", m_dir.file("profile.ini").c_str()};
    testsupport::ScopedEnv m_state{"XDG_STATE_HOME", m_dir.path().c_str()};
    // The per-user log folder on Windows.
    testsupport::ScopedEnv m_localAppData{"LOCALAPPDATA", m_dir.path().c_str()};
    ProgramFakeClock m_clock;
    testsupport::SimulatedDriver m_driver{"PCAN_USB.so"};
    testsupport::RecordingHost m_host;
    std::unique_ptr<CTCANDataSource> m_pSource;
};

TEST_F(AcquisitionTest, FramesReachTheHostAndStopEndsThreadsClosesAndUnloadsInOrder) {
    StepToRunning();
    PushFrame(0x100, 42);
    ASSERT_TRUE(WaitFor([this] { return m_host.Count("AddSamples") >= 1; })) << Log();
    const auto sample = m_host.CallsNamed("AddSamples").front();
    EXPECT_EQ(sample.numbers[1], 1);  // channel 1
    EXPECT_EQ(sample.data, std::vector<uint8_t>{42});

    m_host.Clear();
    m_pSource->Stop();
    EXPECT_FALSE(m_pSource->HasThreads());
    EXPECT_EQ(m_host.OpNames(), (std::vector<std::string>{"EndSession"}));
    EXPECT_EQ(m_pSource->AcquisitionState(), ACQ_IDLE);
    const std::vector<std::string> lines = LogLines();
    const std::vector<std::string> expectedInOrder = {
        "CAN data source logging start for PCAN card",
        "Creating thread for PCAN card",
        "Set event to close the thread",
        "PCAN thread exiting code : 0",
        "CAN data source logging end for PCAN card",
        "Closing the PCAN driver",
        "Process data thread exiting code : 0",
        "Unloading library for PCAN card",
        "Successfully unloaded library for PCAN card"};
    auto it = lines.begin();
    for (const std::string& strExpected : expectedInOrder) {
        it = std::find(it, lines.end(), strExpected);
        ASSERT_NE(it, lines.end()) << "missing or out of order: " << strExpected << "\n" << Log();
    }
    EXPECT_FALSE(LogHas("terminated forcibly"));
}

TEST_F(AcquisitionTest, ArmedStopRaisesTheRecorderResetOnce) {
    ASSERT_TRUE(m_pSource->Arm()) << Log();
    EXPECT_EQ(m_pSource->AcquisitionState(), ACQ_SESSION_DETAILS_DUE);
    EXPECT_TRUE(m_pSource->Arm());
    for (int i = 0; i < 3; ++i) {
        m_pSource->Step();
    }
    ASSERT_TRUE(m_pSource->HasThreads()) << Log();
    m_pSource->Stop();
    EXPECT_TRUE(m_pSource->TakeRecorderReset());
    EXPECT_TRUE(LogHas("Reset the auto recorder"));
    EXPECT_FALSE(m_pSource->TakeRecorderReset());
}

TEST_F(AcquisitionTest, ArmSucceedsForTheVectorFamilyFromIdle) {
    testsupport::SimulatedDriver vector("vcndrvms.so");
    m_pSource->Settings().SetCardFamily(0);
    EXPECT_EQ(m_pSource->AcquisitionState(), ACQ_IDLE);
    EXPECT_TRUE(m_pSource->Arm()) << Log();
    EXPECT_EQ(m_pSource->AcquisitionState(), ACQ_SESSION_DETAILS_DUE);
}

TEST_F(AcquisitionTest, FailedArmLeavesStopDueAndTheNextStepStops) {
    m_pSource->Settings().SaveOnConfirmation(std::string("(None)"), std::nullopt, "1000");
    EXPECT_FALSE(m_pSource->Arm());
    EXPECT_TRUE(LogHas("(None) is selected for both the bus, Select the valid bus"));
    EXPECT_EQ(m_pSource->AcquisitionState(), ACQ_STOP_DUE);
    m_pSource->Step();
    EXPECT_EQ(m_host.OpNames(), (std::vector<std::string>{"EndSession"}));
}

TEST_F(AcquisitionTest, FailedParameterLoadLeadsToTheStopSequence) {
    m_pSource->Settings().SetParameterFilePath(m_dir.file("missing.csv"));
    m_pSource->Start();
    m_pSource->Step();
    m_pSource->Step();
    EXPECT_TRUE(LogHas("Unable to open CAN csv file: '" + m_dir.file("missing.csv") + "'"));
    EXPECT_EQ(m_pSource->AcquisitionState(), ACQ_STOP_DUE);
    m_pSource->Step();
    EXPECT_EQ(m_pSource->AcquisitionState(), ACQ_IDLE);
    EXPECT_EQ(m_host.Count("EndSession"), 1u);
}

TEST_F(AcquisitionTest, NoDataTimeOutStopsTheAcquisitionAtTheNextStep) {
    StepToRunning();
    // The time-out counts from the first empty read's return: only a second read shows the
    // watch started before the clock moves (on a slow machine the first may still be in
    // the driver, and would start the watch after the advance).
    ASSERT_TRUE(WaitFor([this] { return m_driver->call_count("CAN_ReadEx") > 1; }));
    m_clock->advanceMs(1000);
    ASSERT_TRUE(WaitFor([this] { return m_pSource->AcquisitionState() == ACQ_STOP_DUE; }));
    EXPECT_TRUE(LogHas("WARNING: No data received since 1 seconds, Stop recording"));
    m_pSource->Step();
    EXPECT_FALSE(m_pSource->HasThreads());
    EXPECT_EQ(m_pSource->AcquisitionState(), ACQ_IDLE);
}

TEST_F(AcquisitionTest, ThreadCreationFailureMarksFailure) {
    m_pSource->Start();
    m_pSource->Step();
    m_pSource->Step();
    platform::testing::failNextThreadCreations(1);
    m_pSource->Step();
    EXPECT_TRUE(LogHas("Error: Unable to create thread for PCAN card"));
    EXPECT_EQ(m_pSource->AcquisitionState(), ACQ_STOP_DUE);
    EXPECT_FALSE(m_pSource->HasThreads());
}

TEST_F(AcquisitionTest, StartWhileRunningStopsThePreviousAcquisitionFirst) {
    StepToRunning();
    EXPECT_EQ(m_pSource->Start(), 1);
    EXPECT_FALSE(m_pSource->HasThreads());
    EXPECT_EQ(m_pSource->AcquisitionState(), ACQ_SESSION_DETAILS_DUE);
    for (int i = 0; i < 3; ++i) {
        m_pSource->Step();
    }
    EXPECT_TRUE(m_pSource->HasThreads()) << Log();
}

TEST_F(AcquisitionTest, DestroyingARunningSourceStopsItsThreads) {
    const size_t nThreadsBefore = ThreadCount();
    StepToRunning();
    m_pSource.reset();
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == nThreadsBefore; }));
    EXPECT_EQ(m_host.Count("EndSession"), 1u);
}

TEST_F(AcquisitionTest, ThreadStuckInTheDriverIsReportedForciblyEndedAndEndsOnItsOwn) {
    const size_t nThreadsBefore = ThreadCount();
    ASSERT_NO_FATAL_FAILURE(StopWhileTheReadHangs());
    EXPECT_TRUE(LogHas("Error : PCAN thread terminated forcibly"));
    EXPECT_TRUE(LogHas("PCAN thread exiting code : 259"));
    EXPECT_TRUE(LogHas("Process data thread exiting code : 0"));
    // The abandoned thread still owns its binding and library: releasing the data source
    // and then the driver call must not touch freed memory.
    m_pSource.reset();
    m_driver->release("CAN_ReadEx");
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == nThreadsBefore; }));
}

// A thread the stop sequence abandoned comes back during the next acquisition, finds its
// own exit event still set and acknowledges it: that must not end the new recording.
TEST_F(AcquisitionTest, AbandonedThreadComingBackLeavesTheNextAcquisitionRunning) {
#ifdef _WIN32
    GTEST_SKIP() << "On Windows the stop sequence terminates a thread it gives up on, so the "
                    "thread never comes back";
#endif
    const size_t nThreadsBefore = ThreadCount();
    ASSERT_NO_FATAL_FAILURE(StopWhileTheReadHangs());
    ASSERT_TRUE(LogHas("Error : PCAN thread terminated forcibly"));

    StepToRunning();
    m_driver->release("CAN_ReadEx");
    // At most the new acquisition's two threads are left once the abandoned one has ended.
    ASSERT_TRUE(WaitFor([&] { return ThreadCount() <= nThreadsBefore + 2; })) << Log();
    PushFrame(0x100, 7);
    EXPECT_TRUE(WaitFor([this] { return m_host.Count("AddSamples") >= 1; })) << Log();
    EXPECT_EQ(m_pSource->AcquisitionState(), ACQ_THREADS_DUE_OR_RUNNING);
}

}  // namespace
