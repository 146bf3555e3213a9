// The start-up checks and messages on PCAN adapters: which library transmits each frame,
// the driver-version and reset checks, write failures and the read pass of a two-channel
// card.
#include <gtest/gtest.h>

#include <filesystem>

#include "adapter_fixture.h"
#include "platform/fake_clock.h"

namespace {

using adaptertest::AdapterTest;
using adaptertest::Settings;
using adaptertest::SimDriver;
using adaptertest::VariantSearchPath;

std::vector<uint32_t> TransmittedIds(const SimDriver& driver) {
    std::vector<uint32_t> ids;
    for (const CansimTransmit& frame : driver.Transmitted()) {
        ids.push_back(frame.id);
    }
    return ids;
}

Settings PcanSettings(int cardType, const std::string& startupFile) {
    Settings settings;
    settings.cardFamily = 1;
    settings.cardType = cardType;
    settings.startupFile = startupFile;
    return settings;
}

class PcanStartupTest : public AdapterTest {
  protected:
    void Run(const Settings& settings) {
        Configure(settings);
        ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
        m_pManager->RunStartupChecksAndMessages();
    }
    platform::ScopedFakeClock m_clock;
};

class PcCardStartupTest : public PcanStartupTest {
  protected:
    SimDriver m_first{"Pcan_pcc.dll"};
    SimDriver m_second{"Pcan_2pcc.dll"};
};

// Column 0 picks the channel of a two-channel card: 1 the first, 2 the second (CAN2_Write),
// anything else the channel addressed last.
TEST_F(PcCardStartupTest, ColumnZeroChoosesTheChannel) {
    Run(PcanSettings(1, "1,0x101,2,0xA1,0xA2\n2,0x202,8,1,2,3,4,5,6,7,8,20\n0,0x303,1,9\n"));
    EXPECT_EQ(TransmittedIds(m_first), std::vector<uint32_t>{0x101});
    EXPECT_EQ(TransmittedIds(m_second), (std::vector<uint32_t>{0x202, 0x303}));
    const std::vector<CansimTransmit> second = m_second.Transmitted();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].dlc, 8);
    EXPECT_EQ(std::vector<uint8_t>(second[0].data, second[0].data + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    const std::vector<CansimCall> writes = m_second.Calls("CAN2_Write");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].args[1], 0);  // standard message type
    EXPECT_EQ(m_clock->totalSleptMs(), 20u);
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"Successfully witten msg = 0x101 for PCAN Channel 1",
                                        "Successfully witten msg = 0x202 for PCAN Channel 2",
                                        "Successfully witten msg = 0x303 for PCAN Channel 0"}));
}

TEST_F(PcCardStartupTest, RefusedWriteEndsTheStep) {
    Configure(PcanSettings(1, "1,0x101\n2,0x202\n1,0x303\n"));
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    m_second->inject_status("CAN2_Write", 0x0080, 1);
    std::filesystem::remove(m_pLog->Path());
    m_pManager->RunStartupChecksAndMessages();
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
    EXPECT_EQ(TransmittedIds(m_first), std::vector<uint32_t>{0x101});
    EXPECT_TRUE(m_second.Transmitted().empty());
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"Successfully witten msg = 0x101 for PCAN Channel 1",
                                        "Error: Writing msg num = 2 for PCAN data of channel 2"}));
}

TEST_F(PcCardStartupTest, ResetRefusedOnTheSecondChannel) {
    Configure(PcanSettings(1, "1,0x101\n"));
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    m_second->inject_status("CAN2_ResetClient", 0x0004, 1);
    std::filesystem::remove(m_pLog->Path());
    m_pManager->RunStartupChecksAndMessages();
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
    EXPECT_EQ(m_first->call_count("CAN_ResetClient"), 1u);
    EXPECT_TRUE(m_first.Transmitted().empty());
    EXPECT_EQ(LogLines(), std::vector<std::string>{
                              "ERROR: Resetting PCAN card to delete the queue for channel 2"});
}

// With both channels wired, each is read up to ten times after the frames went out; the
// second only when the first answered. The first channel is addressed at the end.
TEST_F(PcCardStartupTest, ReadPassOnBothChannels) {
    Run(PcanSettings(1, ""));
    EXPECT_EQ(m_first->call_count("CAN_Read"), 10u);
    EXPECT_EQ(m_second->call_count("CAN2_Read"), 0u);
    EXPECT_TRUE(m_pManager->Pcan().ReadFailed());
    EXPECT_EQ(m_pManager->Pcan().ReadFailureDevice(), PCAN_DEVICE_FIRST_CHANNEL);
    EXPECT_EQ(m_pManager->Pcan().Device(), PCAN_DEVICE_FIRST_CHANNEL);
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_THREADS_DUE_OR_RUNNING);

    m_pManager->ResetForNewAcquisition();
    EXPECT_FALSE(m_pManager->Pcan().ReadFailed());
    m_first->reset();
    m_second->reset();
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    m_first->inject_status("CAN_Read", 0, 1);  // the first channel answers at once
    m_pManager->RunStartupChecksAndMessages();
    EXPECT_EQ(m_first->call_count("CAN_Read"), 1u);
    EXPECT_EQ(m_second->call_count("CAN2_Read"), 10u);
    EXPECT_EQ(m_pManager->Pcan().ReadFailureDevice(), PCAN_DEVICE_SECOND_CHANNEL);
}

TEST_F(PcCardStartupTest, OnlySecondChannelWired) {
    Settings settings = PcanSettings(1, "0,0x404\n");
    settings.ch1Bus = -1;
    Run(settings);
    EXPECT_EQ(m_first->call_count("CAN_ResetClient"), 0u);
    EXPECT_EQ(m_second->call_count("CAN2_ResetClient"), 1u);
    EXPECT_EQ(TransmittedIds(m_second), std::vector<uint32_t>{0x404});
    EXPECT_EQ(m_first->call_count("CAN_Read"), 0u);
    EXPECT_EQ(m_pManager->Pcan().Device(), PCAN_DEVICE_SECOND_CHANNEL);
}

class UsbStartupTest : public PcanStartupTest {
  protected:
    SimDriver m_usb{"PCAN_USB.dll"};
};

TEST_F(UsbStartupTest, EveryFrameGoesToTheOneLibrary) {
    Run(PcanSettings(0, "2,0x111,1,5\n1,0x222\n"));
    EXPECT_EQ(TransmittedIds(m_usb), (std::vector<uint32_t>{0x111, 0x222}));
    EXPECT_EQ(m_usb->call_count("CAN_Read"), 0u);  // no read pass for a single channel
    EXPECT_EQ(m_pManager->Pcan().Device(), PCAN_DEVICE_USB);
}

TEST_F(UsbStartupTest, RefusedWriteAndReset) {
    Configure(PcanSettings(0, "2,0x111\n"));
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    std::filesystem::remove(m_pLog->Path());
    m_usb->inject_status("CAN_Write", 0x0001, 1);
    m_pManager->RunStartupChecksAndMessages();
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Error: Writing msg num = 1 for PCAN data"});

    std::filesystem::remove(m_pLog->Path());
    m_usb->inject_status("CAN_ResetClient", 0x0001, 1);
    m_pManager->RunStartupChecksAndMessages();
    EXPECT_EQ(LogLines(),
              std::vector<std::string>{"ERROR: Resetting PCAN USB card to delete the queue"});
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
}

class OldPcanDriverTest : public PcanStartupTest {
  protected:
    OldPcanDriverTest()
        : m_path("CDS_DRIVER_PATH",
                 VariantSearchPath({"pcan-no-readex", "pcan2-no-readex"}).c_str()) {}
    testsupport::ScopedEnv m_path;
};

TEST_F(OldPcanDriverTest, DriverWithoutTimeStampsIsReported) {
    const std::string versionLine =
        "DLL 2.x or later are required to capture the data. Please, download lastest DLL "
        "version on www.peak-system.com or refer the documentation for more information.";
    const struct {
        int cardType;
        bool armingCheck;
        bool repeatReport;
        std::vector<std::string> lines;
    } cases[] = {
        {0,
         false,
         false,
         {versionLine, "ERROR: Pcan_usb.dll Version doesn't support the timestamp"}},
        {1,
         false,
         false,
         {versionLine, "ERROR: Pcan_pcc.dll Version doesn't support the timestamp"}},
        {2,
         false,
         false,
         {versionLine, "ERROR: Pcan_pcc.dll Version doesn't support the timestamp"}},
        // A quiet arm reports it once after a Start, then no more.
        {0, true, true, {versionLine, "ERROR: Pcan_usb.dll Version doesn't support the timestamp"}},
        {0, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cardType);
        std::filesystem::remove(m_pLog->Path());
        m_pState->bArmingCheck.store(c.armingCheck ? 1 : 0);
        m_pState->bRepeatReport.store(c.repeatReport ? 1 : 0);
        Run(PcanSettings(c.cardType, "1,0x101\n"));
        const std::vector<std::string> lines = LogLines();
        // The configuration lines of the load come first.
        ASSERT_GE(lines.size(), c.lines.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - c.lines.size(), lines.end()), c.lines);
        EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
        EXPECT_EQ(m_pState->bRepeatReport.load(), 0);
        m_pManager->UnloadAdapterLibraries();
    }
}

}  // namespace
