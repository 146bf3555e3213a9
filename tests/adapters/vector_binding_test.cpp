// Settings validation and the Vector binding against the simulated Vector driver, loaded
// through the real library search.
#include <gtest/gtest.h>

#include <filesystem>

#include "adapter_fixture.h"
#include "recording_host.h"

namespace {

using adaptertest::AdapterTest;
using adaptertest::Settings;
using adaptertest::SimDriver;
using adaptertest::VariantSearchPath;

class ValidationTest : public AdapterTest {};

TEST_F(ValidationTest, RefusesUnwiredChannelsAndShortTimeOuts) {
    const struct {
        int ch1Bus;
        int ch2Bus;
        int timeOutMs;
        bool accepted;
        std::vector<std::string> lines;
    } cases[] = {
        {-1, -1, 500, false, {"(None) is selected for both the bus, Select the valid bus"}},
        {-1, -1, 30000, false, {"(None) is selected for both the bus, Select the valid bus"}},
        {-1, 1, 1000, true, {}},
        {0, -1, 1000, true, {}},
        {0, 1, 999, false, {"Time interval for timeout should be minimum 1000 msec"}},
        {0, 1, 0, false, {"Time interval for timeout should be minimum 1000 msec"}},
        {0, 1, -30000, false, {"Time interval for timeout should be minimum 1000 msec"}},
    };
    SimDriver driver("vcndrvms.dll");
    for (const auto& c : cases) {
        std::filesystem::remove(m_pLog->Path());
        m_pState->nAcqState.store(ACQ_IDLE);
        Settings settings;
        settings.ch1Bus = c.ch1Bus;
        settings.ch2Bus = c.ch2Bus;
        settings.timeOutMs = c.timeOutMs;
        Configure(settings);
        SCOPED_TRACE(std::to_string(c.ch1Bus) + "/" + std::to_string(c.ch2Bus) + "/" +
                     std::to_string(c.timeOutMs));
        EXPECT_EQ(m_pManager->ValidateAndLoadAdapter(nullptr, 0), c.accepted);
        EXPECT_EQ(LogLines(), c.lines);
        EXPECT_EQ(m_pState->nAcqState.load(), c.accepted ? ACQ_IDLE : ACQ_STOP_DUE);
        EXPECT_EQ(m_pManager->HasVectorLibrary(), c.accepted);
        EXPECT_EQ(m_pState->nCh1Bus.load(), c.ch1Bus);
        EXPECT_EQ(m_pState->nCh2Bus.load(), c.ch2Bus);
    }
}

TEST_F(ValidationTest, FailureWhileArmedLeavesTheSourceIdle) {
    Settings settings;
    settings.timeOutMs = 10;
    Configure(settings);
    m_pState->bArmed.store(1);
    m_pState->nAcqState.store(ACQ_SESSION_DETAILS_DUE);
    EXPECT_FALSE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_IDLE);
}

TEST_F(ValidationTest, SnapshotsTheSettingsAndAsksTheSessionFile) {
    SimDriver driver("PCAN_USB.dll");
    Settings settings;
    settings.cardFamily = 3;
    settings.ch1Bus = 2;
    settings.ch2Bus = -1;
    settings.timeOutMs = 4500;
    Configure(settings);
    testsupport::RecordingHost host;
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(host.AsSessionFileHost(), 77));
    ASSERT_EQ(host.Count("GetSessionText"), 1u);
    EXPECT_EQ(host.CallsNamed("GetSessionText")[0].session, 77u);
    EXPECT_EQ(m_pState->nCh1Bus.load(), 2);
    EXPECT_EQ(m_pState->nCh2Bus.load(), -1);
    EXPECT_EQ(m_pState->nTimeOutMs.load(), 4500);
    EXPECT_EQ(m_pState->nCardFamily.load(), 3);
    EXPECT_EQ(m_pManager->AdapterFamilyName(), "PCAN");
    // A PCAN load means the threads are due.
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_THREADS_DUE_OR_RUNNING);

    // The snapshot, not the settings, is what the adapters use afterwards.
    m_settings.SetCardFamily(0);
    EXPECT_TRUE(m_pState->IsPcanFamily());
}

TEST_F(ValidationTest, CardTypeChoosesTheVectorLibrary) {
    SimDriver caseXl("vcndrvms.dll");
    SimDriver cardXl("vcand32.dll");
    const struct {
        int cardType;
        const SimDriver* opened;
        const SimDriver* untouched;
    } cases[] = {{0, &caseXl, &cardXl}, {1, &cardXl, &caseXl}, {5, &cardXl, &caseXl}};
    for (const auto& c : cases) {
        caseXl->reset();
        cardXl->reset();
        Settings settings;
        settings.cardType = c.cardType;
        Configure(settings);
        ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
        m_pManager->RunStartupChecksAndMessages();
        EXPECT_EQ((*c.opened)->call_count("ncdOpenDriver"), 1u) << c.cardType;
        EXPECT_EQ((*c.untouched)->call_count("ncdOpenDriver"), 0u) << c.cardType;
        m_pManager->CloseVectorPortAndDriver();
    }
}

TEST_F(ValidationTest, LibraryLackingNamesReportsTheLastMissingNumber) {
    const struct {
        const char* variant;
        int number;
    } cases[] = {{"vector-no-reset-acceptance", 36}, {"vector-no-open-driver-close-port", 12}};
    for (const auto& c : cases) {
        std::filesystem::remove(m_pLog->Path());
        testsupport::ScopedEnv path("CDS_DRIVER_PATH", VariantSearchPath({c.variant}).c_str());
        Configure(Settings{});
        EXPECT_FALSE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
        EXPECT_EQ(LogLines(), (std::vector<std::string>{"Driver dll for Vector card not found: " +
                                                            std::to_string(c.number),
                                                        "Error: Vector DLL could not be loaded!"}));
        EXPECT_FALSE(m_pManager->HasVectorLibrary());
        EXPECT_EQ(m_pManager->Vector().VectorStatus(), vectorabi::kBindingFailure);
    }
}

class VectorSetUpTest : public AdapterTest {
  protected:
    VectorSetUpTest() { Configure(Settings{}); }
    bool LoadAndSetUp() {
        return m_pManager->ValidateAndLoadAdapter(nullptr, 0) &&
               m_pManager->Vector().SetUp(m_settings.GetCh1BitRate(), m_settings.GetCh2BitRate());
    }
    SimDriver m_driver{"vcndrvms.dll"};
};

TEST_F(VectorSetUpTest, AccessMaskFromSupportedChannelsWithTransceiver) {
    const CansimChannel channels[] = {
        {21, 1, 0x01},  // CANcaseXL
        {15, 1, 0x02},  // CANcardXL
        {2, 1, 0x10},   // CANcardX
        {21, 0, 0x04},  // no transceiver
        {7, 1, 0x08},   // unsupported hardware
        {6, 1, 0x20},   // CAN-AC2-PCI: not one of the accepted types
    };
    ASSERT_EQ(m_driver->set_channels(channels, 6), CANSIM_OK);
    ASSERT_TRUE(LoadAndSetUp());
    EXPECT_EQ(m_pManager->Vector().AccessMask(), 0x13u);
    const std::vector<CansimCall> open = m_driver.Calls("ncdOpenPort");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].args[1], 0x13);  // access mask
    EXPECT_EQ(open[0].args[2], 0x13);  // initial access requested
    EXPECT_EQ(open[0].args[4], 4096);  // receive queue events
    char appName[64] = {};
    m_driver->app_name(appName, sizeof appName);
    EXPECT_STREQ(appName, "CANDataSource");
}

TEST_F(VectorSetUpTest, EachGrantedChannelRunsAtItsOwnBitRate) {
    const struct {
        uint32_t permission;
        std::vector<std::pair<int64_t, int64_t>> bitRates;  // access mask, bit rate
    } cases[] = {
        {0x3, {{1, 1000000}, {2, 125000}}},
        {0x1, {{1, 1000000}}},
        {0x2, {{2, 125000}}},  // channel 2 is set even when channel 1 is not granted
        {0x0, {}},             // nothing granted: no bit rate, and the set-up still succeeds
    };
    for (const auto& c : cases) {
        m_driver->reset();
        m_driver->set_permission(c.permission);
        ASSERT_TRUE(LoadAndSetUp()) << c.permission;
        std::vector<std::pair<int64_t, int64_t>> bitRates;
        for (const CansimCall& call : m_driver.Calls("ncdSetChannelBitrate")) {
            bitRates.emplace_back(call.args[1], call.args[2]);
        }
        EXPECT_EQ(bitRates, c.bitRates) << c.permission;
        EXPECT_EQ(m_pManager->Vector().VectorStatus(), 0);
    }
}

TEST_F(VectorSetUpTest, NotificationIsTheEventsDescriptorAtQueueLevelOne) {
    ASSERT_TRUE(LoadAndSetUp());
    const std::vector<CansimCall> calls = m_driver.Calls("ncdSetNotification");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(m_pManager->Vector().Notification());
    EXPECT_EQ(calls[0].args[1], m_pManager->Vector().Notification()->nativeHandle());
    EXPECT_EQ(calls[0].args[2], 1);
    const std::vector<CansimCall> acceptance = m_driver.Calls("ncdSetChannelAcceptance");
    ASSERT_EQ(acceptance.size(), 1u);
    EXPECT_EQ(acceptance[0].args[2], 0);  // open filter
    EXPECT_EQ(acceptance[0].args[3], 0);
}

TEST_F(VectorSetUpTest, NoSupportedCardOpensNoPort) {
    const std::vector<std::vector<CansimChannel>> configurations = {
        {{7, 1, 1}, {99, 1, 2}},
        {{21, 0, 1}, {15, 0, 2}},
        {},
    };
    for (const auto& channels : configurations) {
        m_driver->reset();
        std::filesystem::remove(m_pLog->Path());
        m_driver->set_channels(channels.data(), static_cast<uint32_t>(channels.size()));
        EXPECT_FALSE(LoadAndSetUp());
        EXPECT_EQ(LogLines(), std::vector<std::string>{"Vector CAN card not found"});
        EXPECT_EQ(m_pManager->Vector().VectorStatus(), vectorabi::kNoSupportedCard);
        EXPECT_EQ(m_driver->call_count("ncdOpenPort"), 0u);
    }
}

// Each refused step logs its line with the driver's text, and the clean-up closes what
// the set-up had opened, so the stop sequence has nothing left to close.
TEST_F(VectorSetUpTest, RefusedStepIsLoggedAndCleanedUp) {
    const struct {
        const char* function;
        const char* prefix;
        bool portOpened;
    } cases[] = {
        {"ncdGetDriverConfig", "", false},
        {"ncdOpenPort", "ERROR: opening CAN port, ", false},
        {"ncdSetChannelBitrate", "ERROR: Setting bit rate, ", true},
        {"ncdResetClock", "ERROR: Resetting Clock, ", true},
        {"ncdSetChannelAcceptance", "ERROR: Setting CAN channel acceptance, ", true},
        {"ncdSetNotification", "ERROR: Creating the synchronisation event, ", true},
        {"ncdActivateChannel", "ERROR: Activating channel for Vector card, ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        m_driver->reset();
        std::filesystem::remove(m_pLog->Path());
        m_pState->nAcqState.store(ACQ_SESSION_DETAILS_DUE);
        ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
        m_driver->inject_status(c.function, 118, 1);
        m_pManager->RunStartupChecksAndMessages();
        const std::vector<std::string> expected =
            *c.prefix == '\0'
                ? std::vector<std::string>{}
                : std::vector<std::string>{c.prefix + m_pManager->Vector().ErrorText(118)};
        EXPECT_EQ(LogLines(), expected);
        EXPECT_EQ(m_pManager->Vector().VectorStatus(), 0);  // the clean-up's own close
        EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
        EXPECT_EQ(m_pManager->Vector().PortHandle(), -1);
        EXPECT_EQ(m_driver->call_count("ncdClosePort"), c.portOpened ? 1u : 0u);
        EXPECT_EQ(m_driver->call_count("ncdCloseDriver"), 1u);
        m_pManager->CloseVectorPortAndDriver();
        EXPECT_EQ(m_driver->call_count("ncdCloseDriver"), 1u);
        EXPECT_EQ(LogLines(), expected);
    }
}

// A driver that reports success but gives no port has not opened the adapter: the set-up
// fails and is cleaned up, instead of going on to flush and transmit on no port.
TEST_F(VectorSetUpTest, SuccessWithoutAPortIsAFailure) {
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    m_driver->inject_status("ncdOpenPort", 0, 1);  // returns success, fills in nothing
    m_pManager->RunStartupChecksAndMessages();
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Error invalid CAN port"});
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
    EXPECT_EQ(m_driver->call_count("ncdFlushReceiveQueue"), 0u);
    EXPECT_EQ(m_driver->call_count("ncdClosePort"), 0u);
    EXPECT_EQ(m_driver->call_count("ncdCloseDriver"), 1u);
}

TEST_F(VectorSetUpTest, ConnectionCheck) {
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    m_pManager->RunStartupChecksAndMessages();
    ASSERT_NE(m_pState->nAcqState.load(), ACQ_STOP_DUE);
    // An empty queue, and a received message, both count as a working connection.
    EXPECT_TRUE(m_pManager->ConnectionCheck());
    m_driver.Push(0, 0x123, {1, 2});
    EXPECT_TRUE(m_pManager->ConnectionCheck());
    // Another kind of event does not, and is reported unless Arm runs its checks.
    m_driver->push_chip_state(0, 0x08, CANSIM_TIME_NOW, 0);
    EXPECT_FALSE(m_pManager->ConnectionCheck());
    m_pState->bArmingCheck.store(1);
    m_driver->push_chip_state(0, 0x08, CANSIM_TIME_NOW, 0);
    EXPECT_FALSE(m_pManager->ConnectionCheck());
    EXPECT_EQ(LogLines(), std::vector<std::string>{"ERROR: Unable to read data, " +
                                                   m_pManager->Vector().ErrorText(0)});
}

TEST_F(VectorSetUpTest, ConnectionCheckWithoutPort) {
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    EXPECT_FALSE(m_pManager->ConnectionCheck());
    EXPECT_EQ(LogLines(), std::vector<std::string>{"ERROR: Invalid port handle"});
}

TEST_F(VectorSetUpTest, CloseLinesOfTheStopSequence) {
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    m_pManager->RunStartupChecksAndMessages();
    m_pManager->CloseVectorPortAndDriver();
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"Closing the vector port", "Closing the vector driver"}));
    EXPECT_EQ(m_pManager->Vector().PortHandle(), -1);

    std::filesystem::remove(m_pLog->Path());
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    m_pManager->RunStartupChecksAndMessages();
    m_driver->inject_status("ncdClosePort", 118, 1);
    m_driver->inject_status("ncdCloseDriver", 201, 1);
    m_pManager->CloseVectorPortAndDriver();
    EXPECT_EQ(
        LogLines(),
        (std::vector<std::string>{
            "ERROR: while closing the vector port, " + m_pManager->Vector().ErrorText(118),
            "ERROR: while closing the vector driver, " + m_pManager->Vector().ErrorText(201)}));
    // The port handle is given up even when the driver refused to close it.
    EXPECT_EQ(m_pManager->Vector().PortHandle(), -1);
}

TEST_F(VectorSetUpTest, UnloadDropsTheEntryPoints) {
    ASSERT_TRUE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    m_pManager->RunStartupChecksAndMessages();
    m_pManager->UnloadAdapterLibraries();
    EXPECT_FALSE(m_pManager->HasVectorLibrary());
    // With the entry points gone, the closing calls only give up the port handle.
    m_pManager->CloseVectorPortAndDriver();
    EXPECT_EQ(m_pManager->Vector().PortHandle(), -1);
    EXPECT_EQ(m_driver->call_count("ncdClosePort"), 0u);
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace
