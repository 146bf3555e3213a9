// The start-up checks and messages on a Vector adapter: the file rules, the frames the
// simulated driver actually received for transmission, and the failure lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "adapter_fixture.h"
#include "platform/fake_clock.h"

namespace {

using adaptertest::AdapterTest;
using adaptertest::Settings;
using adaptertest::SimDriver;

struct ExpectedFrame {
    uint32_t channel;
    uint32_t id;
    uint8_t dlc;
    std::vector<uint8_t> data;
};

class VectorStartupTest : public AdapterTest {
  protected:
    void Run(const Settings& settings) {
        Configure(settings);
        ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
        m_pManager->RunStartupChecksAndMessages();
    }
    void ExpectTransmitted(const std::vector<ExpectedFrame>& expected) {
        const std::vector<CansimTransmit> frames = m_driver.Transmitted();
        ASSERT_EQ(frames.size(), expected.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].tag, vectorabi::kTagTransmitRequest);
            EXPECT_EQ(frames[i].flags, vectorabi::kFlagTransmitConfirmation);
            EXPECT_EQ(frames[i].accessMask, 3u);
            EXPECT_EQ(frames[i].channel, expected[i].channel);
            EXPECT_EQ(frames[i].id, expected[i].id);
            EXPECT_EQ(frames[i].dlc, expected[i].dlc);
            EXPECT_EQ(std::vector<uint8_t>(frames[i].data, frames[i].data + 8), expected[i].data);
        }
    }
    platform::ScopedFakeClock m_clock;
    SimDriver m_driver{"vcndrvms.dll"};
};

TEST_F(VectorStartupTest, FileRulesAndTheBytesSent) {
    Settings settings;
    settings.startupFile =
        "Channel,ID,Length,D0,D1,D2,D3,D4,D5,D6,D7,Delay\n"  // header: holds letters
        "0,0x100,2,0x11,0x22,,,,,,,100\n"
        "x1,0x300,1\n"                      // a letter in the first field: skipped as well
        "1,256,8\n"                         // three fields: eight zero bytes, no pause
        "1,0X10,3,0x1G0,7,0xff,300,-1\r\n"  // 0X is no hexadecimal prefix; 0x1G0 is not given
        "\n"                                // the first empty line ends the file
        "0,0x200,1,1\n";
    Run(settings);
    ASSERT_EQ(m_pState->nAcqState.load(), ACQ_IDLE);
    ExpectTransmitted({
        {0, 0x100, 2, {0x11, 0x22, 0, 0, 0, 0, 0, 0}},
        {1, 256, 8, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1, 0, 3, {0, 7, 0xFF, 300 & 0xFF, 0xFF, 0, 0, 0}},
    });
    EXPECT_EQ(m_clock->totalSleptMs(), 100u);
    EXPECT_EQ(m_clock->sleepCalls(), 1u);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Successfully witten msg = 0x100 for vector Channel 0",
                              "Successfully witten msg = 0x100 for vector Channel 1",
                              "Successfully witten msg = 0x0 for vector Channel 1",
                          }));
    EXPECT_EQ(m_pManager->StartupMessages().Count(), 3u);
}

// Random bytes would otherwise send frames with identifier 0.
TEST_F(VectorStartupTest, LineWhoseIdentifierIsNoNumberIsSkippedWithAWarning) {
    Settings settings;
    settings.startupFile =
        "\x8f\x12\x01\n"  // no comma: no identifier at all
        "0,\xe2\x80\x94,1\n"
        "0,0x1G,1\n"
        "0, -,1\n"
        "0, 5,1\n";
    Run(settings);
    ASSERT_EQ(m_pState->nAcqState.load(), ACQ_IDLE);
    ExpectTransmitted({{0, 5, 1, {0, 0, 0, 0, 0, 0, 0, 0}}});
    std::vector<std::string> expected;
    for (int nLine = 1; nLine <= 4; ++nLine) {
        expected.push_back("Warning: Start-up message line " + std::to_string(nLine) +
                           " skipped, its CAN identifier is not a number");
    }
    expected.push_back("Successfully witten msg = 0x5 for vector Channel 0");
    EXPECT_EQ(LogLines(), expected);
}

TEST_F(VectorStartupTest, LongPauseIsCutToTenSecondsWithAWarning) {
    Settings settings;
    settings.startupFile = "0,0x101,1,1,,,,,,,,2147483647\n0,0x102,1,2\n";
    Run(settings);
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_IDLE);
    EXPECT_EQ(m_driver.Transmitted().size(), 2u);
    EXPECT_EQ(m_clock->totalSleptMs(), 10000u);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Successfully witten msg = 0x101 for vector Channel 0",
                              "Warning: Pause of 2147483647 msec after start-up message 1 cut to "
                              "10000 msec",
                              "Successfully witten msg = 0x102 for vector Channel 0",
                          }));
}

// A stop requested from another thread ends a pause and the step: no later frame is sent.
TEST_F(VectorStartupTest, StopRequestEndsThePauseAndTheStep) {
    Settings settings;
    settings.startupFile = "0,0x101,1,1,,,,,,,,5000\n0,0x102,1,2\n";
    m_pState->pStopRequest->set();
    Run(settings);
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
    ExpectTransmitted({{0, 0x101, 1, {1, 0, 0, 0, 0, 0, 0, 0}}});
    EXPECT_EQ(m_clock->totalSleptMs(), 0u);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Successfully witten msg = 0x101 for vector Channel 0",
                              "Warning: Start-up messages interrupted by a stop request",
                          }));
}

TEST_F(VectorStartupTest, FullTransmitQueueCountsAsSent) {
    Settings settings;
    settings.startupFile = "0,0x101,1,1\n1,0x102,1,2\n";
    Configure(settings);
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    m_driver->inject_status("ncdTransmit", vectorabi::kTransmitQueueFull, 1);
    m_pManager->RunStartupChecksAndMessages();
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_IDLE);
    EXPECT_EQ(m_driver->call_count("ncdTransmit"), 2u);
    ExpectTransmitted({{1, 0x102, 1, {2, 0, 0, 0, 0, 0, 0, 0}}});
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Successfully witten msg = 0x101 for vector Channel 0",
                              "Successfully witten msg = 0x102 for vector Channel 1",
                          }));
}

TEST_F(VectorStartupTest, RefusedTransmitEndsTheStep) {
    Settings settings;
    settings.startupFile = "0,0x101,1,1,,,,,,,,50\n1,0x102,1,2\n";
    Configure(settings);
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    m_driver->inject_status("ncdTransmit", 118, 1);
    m_pManager->RunStartupChecksAndMessages();
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
    EXPECT_EQ(m_driver->call_count("ncdTransmit"), 1u);
    EXPECT_EQ(m_clock->sleepCalls(), 0u);
    EXPECT_EQ(LogLines(),
              std::vector<std::string>{"ERROR : Transmitting to establish the connection, " +
                                       m_pManager->Vector().ErrorText(118)});
}

TEST_F(VectorStartupTest, RefusedFlushEndsTheStepBeforeAnyFrame) {
    const struct {
        const char* function;
        const char* prefix;
    } cases[] = {
        {"ncdFlushReceiveQueue", "ERROR: Unable to flush the receive queue, "},
        {"ncdFlushTransmitQueue", "ERROR: Unable to flush the transmit queue, "},
    };
    Settings settings;
    settings.startupFile = "0,0x101,1,1\n";
    Configure(settings);
    for (const auto& c : cases) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(c.function) + (quiet ? " quiet" : ""));
            m_driver->reset();
            std::filesystem::remove(m_pLog->Path());
            m_pState->nAcqState.store(ACQ_IDLE);
            m_pState->bArmingCheck.store(quiet ? 1 : 0);
            ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
            m_driver->inject_status(c.function, 118, 1);
            m_pManager->RunStartupChecksAndMessages();
            EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
            EXPECT_EQ(m_driver->call_count("ncdTransmit"), 0u);
            EXPECT_EQ(LogLines(), quiet ? std::vector<std::string>{}
                                        : std::vector<std::string>{
                                              c.prefix + m_pManager->Vector().ErrorText(118)});
        }
    }
}

TEST_F(VectorStartupTest, ArmingCheckSendsWithoutLines) {
    Settings settings;
    settings.startupFile = "0,0x101,1,1\n";
    m_pState->bArmingCheck.store(1);
    Run(settings);
    ExpectTransmitted({{0, 0x101, 1, {1, 0, 0, 0, 0, 0, 0, 0}}});
    EXPECT_TRUE(LogLines().empty());
}

// A file that is gone leaves the table as it was: its frames are sent again.
TEST_F(VectorStartupTest, MissingFileSendsTheMessagesReadBefore) {
    Settings settings;
    settings.startupFile = "0,0x101,1,1\n";
    Run(settings);
    m_pManager->CloseVectorPortAndDriver();
    std::filesystem::remove(m_dir.file("startup.csv"));
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    m_pManager->RunStartupChecksAndMessages();
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_IDLE);
    EXPECT_EQ(m_driver.Transmitted().size(), 2u);
}

TEST_F(VectorStartupTest, NoFileConfiguredSendsNothing) {
    Run(Settings{});
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_IDLE);
    EXPECT_TRUE(m_driver.Transmitted().empty());
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(VectorStartupTest, UnreadableFileIsReportedAndMarksTheStepFailed) {
    Settings settings;
    settings.startupPath = m_dir.path();  // a directory opens but cannot be read
    Run(settings);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Error : ", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("Error : ").size());
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
}

}  // namespace
