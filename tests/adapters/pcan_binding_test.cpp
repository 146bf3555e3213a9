// The PCAN binding against the simulated PCAN libraries: initialisation codes and lines,
// the call family's guards, close order, connection check and bus-off recovery.
#include <gtest/gtest.h>

#include <filesystem>

#include "adapter_fixture.h"

namespace {

using adaptertest::AdapterTest;
using adaptertest::Settings;
using adaptertest::SimDriver;
using adaptertest::VariantSearchPath;

Settings PcanSettings(int cardType, int ch1BitRate, int ch2BitRate, int ch1Bus = 0,
                      int ch2Bus = 1) {
    Settings settings;
    settings.cardFamily = 1;
    settings.cardType = cardType;
    settings.ch1BitRate = ch1BitRate;
    settings.ch2BitRate = ch2BitRate;
    settings.ch1Bus = ch1Bus;
    settings.ch2Bus = ch2Bus;
    return settings;
}

std::vector<int64_t> InitCodes(const SimDriver& driver, const char* function) {
    std::vector<int64_t> codes;
    for (const CansimCall& call : driver.Calls(function)) {
        codes.push_back(call.args[0]);
        EXPECT_EQ(call.args[1], 0);  // standard identifiers
    }
    return codes;
}

class PcanBindingTest : public AdapterTest {
  protected:
    bool Load(const Settings& settings) {
        Configure(settings);
        return m_pManager->ValidateAndLoadAdapter(nullptr, 0);
    }
    SimDriver m_usb{"PCAN_USB.dll"};
    SimDriver m_first{"Pcan_pcc.dll"};
    SimDriver m_second{"Pcan_2pcc.dll"};
};

TEST_F(PcanBindingTest, UsbRunsAtTheRateOfTheWiredChannel) {
    const struct {
        int ch1Bus;
        int ch2Bus;
        int64_t code;
        std::vector<std::string> lines;
    } cases[] = {
        {0, -1, 0x001C, {"Configured PCAN USB device with baud rate 500000"}},
        {-1, 1, 0x031C, {"Configured PCAN USB device with baud rate 125000"}},
        {0,
         1,
         0x001C,
         {"WARNING: Both the channels are selected for PCAN USB device",
          "Configured PCAN USB device with baud rate 500000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ch1Bus) + "/" + std::to_string(c.ch2Bus));
        m_usb->reset();
        std::filesystem::remove(m_pLog->Path());
        ASSERT_TRUE(Load(PcanSettings(0, 500000, 125000, c.ch1Bus, c.ch2Bus)));
        EXPECT_EQ(InitCodes(m_usb, "CAN_Init"), std::vector<int64_t>{c.code});
        EXPECT_EQ(LogLines(), c.lines);
        EXPECT_EQ(m_pManager->Pcan().Device(), PCAN_DEVICE_USB);
        EXPECT_EQ(m_pState->nAcqState.load(), ACQ_THREADS_DUE_OR_RUNNING);
    }
}

// A rate above 1 Mbit/s has no code of its own: the second channel keeps the first's.
TEST_F(PcanBindingTest, TwoChannelCardInitialisesBothChannels) {
    ASSERT_TRUE(Load(PcanSettings(1, 500000, 2000000)));
    EXPECT_EQ(InitCodes(m_first, "CAN_Init"), std::vector<int64_t>{0x001C});
    EXPECT_EQ(InitCodes(m_second, "CAN2_Init"), std::vector<int64_t>{0x001C});
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Configured PCAN device with baud rate 500000 for channel 1",
                              "Configured PCAN device with baud rate 2000000 for channel 2"}));
    EXPECT_EQ(m_pManager->Pcan().Device(), PCAN_DEVICE_SECOND_CHANNEL);

    m_first->reset();
    m_second->reset();
    ASSERT_TRUE(Load(PcanSettings(1, 2000000, 33333)));
    EXPECT_EQ(InitCodes(m_first, "CAN_Init"), std::vector<int64_t>{0x0014});
    EXPECT_EQ(InitCodes(m_second, "CAN2_Init"), std::vector<int64_t>{0x472F});
}

TEST_F(PcanBindingTest, PciCardLoadsItsOwnLibraries) {
    SimDriver first("Pcan_pci.dll");
    SimDriver second("Pcan_2pci.dll");
    ASSERT_TRUE(Load(PcanSettings(2, 250000, 10000)));
    EXPECT_EQ(InitCodes(first, "CAN_Init"), std::vector<int64_t>{0x011C});
    EXPECT_EQ(InitCodes(second, "CAN2_Init"), std::vector<int64_t>{0x672F});
    EXPECT_EQ(m_first->call_count("CAN_Init"), 0u);
}

TEST_F(PcanBindingTest, ArmingCheckKeepsTheConfigurationLinesOut) {
    m_pState->bArmingCheck.store(1);
    ASSERT_TRUE(Load(PcanSettings(1, 500000, 125000)));
    EXPECT_TRUE(LogLines().empty());
}

// The library loaded; the log names the function that refused and its status instead of
// claiming the library could not be loaded.
TEST_F(PcanBindingTest, RefusedInitReleasesTheLibrariesAndSaysWhatFailed) {
    Configure(PcanSettings(1, 500000, 125000));
    m_second->inject_status("CAN2_Init", 0x0004, 1);
    EXPECT_FALSE(m_pManager->ValidateAndLoadAdapter(nullptr, 0));
    EXPECT_FALSE(m_pManager->HasPcanLibrary());
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Error: CAN2_Init refused the channel with status 0x4");
    EXPECT_EQ(lines.back(), "ERROR: PCAN status, ERR_BUSLIGHT");
}

TEST_F(PcanBindingTest, UnknownCardTypeLoadsNothing) {
    ASSERT_TRUE(Load(PcanSettings(7, 500000, 125000, 0, -1)));
    // The device keeps its value (the PCAN-USB device at first), so its line still comes.
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"Error: Unknown PCAN card selection",
                                        "Configured PCAN USB device with baud rate 500000"}));
    EXPECT_FALSE(m_pManager->HasPcanLibrary());
    // Every call finds no library and calls nothing.
    pcanabi::Msg msg{};
    EXPECT_EQ(m_pManager->Pcan().Read(&msg), CTPcanBinding::kNotCalled);
    EXPECT_FALSE(m_pManager->Pcan().HasExtendedRead());
}

TEST_F(PcanBindingTest, LibraryWithoutInitLeavesTheChannelAsItIs) {
    testsupport::ScopedEnv path("CDS_DRIVER_PATH", VariantSearchPath({"pcan-no-init"}).c_str());
    SimDriver noInit("Pcan_pcc.dll");
    ASSERT_TRUE(Load(PcanSettings(1, 500000, 125000)));
    EXPECT_TRUE(m_pManager->HasPcanLibrary());
    EXPECT_EQ(noInit->call_count("CAN_Init"), 0u);
    EXPECT_EQ(m_second->call_count("CAN2_Init"), 1u);
}

TEST_F(PcanBindingTest, NullRecordsAreRefusedWithoutCallingTheDriver) {
    ASSERT_TRUE(Load(PcanSettings(0, 500000, 125000)));
    CTPcanBinding& pcan = m_pManager->Pcan();
    pcanabi::Msg msg{};
    pcanabi::Timestamp stamp{};
    EXPECT_EQ(pcan.Read(nullptr), pcanabi::kParmVal);
    EXPECT_EQ(pcan.ReadEx(nullptr, &stamp), pcanabi::kParmVal);
    EXPECT_EQ(pcan.ReadEx(&msg, nullptr), pcanabi::kParmVal);
    EXPECT_EQ(pcan.Write(nullptr), pcanabi::kParmVal);
    EXPECT_EQ(m_usb->call_count("CAN_Read"), 0u);
    EXPECT_EQ(m_usb->call_count("CAN_ReadEx"), 0u);
    EXPECT_EQ(m_usb->call_count("CAN_Write"), 0u);
    // The same calls reach the driver with records.
    EXPECT_EQ(pcan.Read(&msg), pcanabi::kQRcvEmpty);
    EXPECT_EQ(pcan.ReadEx(&msg, &stamp), pcanabi::kQRcvEmpty);
    EXPECT_TRUE(pcan.HasExtendedRead());
}

// A two-channel card is closed starting with the channel addressed last.
TEST_F(PcanBindingTest, CloseOrderAndLines) {
    const struct {
        int32_t device;
        std::vector<std::string> lines;
    } cases[] = {
        {PCAN_DEVICE_FIRST_CHANNEL,
         {"Closing the PCAN driver for channel 1", "Closing the PCAN driver for channel 2"}},
        {PCAN_DEVICE_SECOND_CHANNEL,
         {"Closing the PCAN driver for channel 2", "Closing the PCAN driver for channel 1"}},
    };
    for (const auto& c : cases) {
        m_first->reset();
        m_second->reset();
        ASSERT_TRUE(Load(PcanSettings(1, 500000, 125000)));
        std::filesystem::remove(m_pLog->Path());
        m_pManager->Pcan().SetDevice(c.device);
        EXPECT_EQ(m_pManager->ClosePcanHardware(), 0);
        EXPECT_EQ(LogLines(), c.lines);
        EXPECT_EQ(m_first->call_count("CAN_Close"), 1u);
        EXPECT_EQ(m_second->call_count("CAN2_Close"), 1u);
    }
}

TEST_F(PcanBindingTest, RefusedCloseIsReportedPerChannel) {
    ASSERT_TRUE(Load(PcanSettings(1, 500000, 125000)));
    std::filesystem::remove(m_pLog->Path());
    m_pManager->Pcan().SetDevice(PCAN_DEVICE_FIRST_CHANNEL);
    m_first->inject_status("CAN_Close", 0x0100, 1);
    // The second close succeeds, and the result is the last close's.
    EXPECT_EQ(m_pManager->ClosePcanHardware(), 0);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"ERROR: while closing the PCAN driver for channel 1",
                                        "Closing the PCAN driver for channel 2"}));

    ASSERT_TRUE(Load(PcanSettings(0, 500000, 125000)));
    std::filesystem::remove(m_pLog->Path());
    m_usb->inject_status("CAN_Close", 0x0100, 1);
    EXPECT_EQ(m_pManager->ClosePcanHardware(), 0x0100);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"ERROR: while closing the PCAN driver"});

    // Without libraries nothing is closed: -1.
    m_pManager->ReleasePcanLibraries();
    std::filesystem::remove(m_pLog->Path());
    EXPECT_EQ(m_pManager->ClosePcanHardware(), -1);
}

TEST_F(PcanBindingTest, ConnectionCheckReadsEachWiredChannel) {
    ASSERT_TRUE(Load(PcanSettings(1, 500000, 125000)));
    std::filesystem::remove(m_pLog->Path());
    m_pManager->Pcan().SetDevice(PCAN_DEVICE_SECOND_CHANNEL);
    EXPECT_FALSE(m_pManager->ConnectionCheck());
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"ERROR: PCAN status, ERR_QRCVEMPTY",
                                                    "ERROR: PCAN status, ERR_QRCVEMPTY"}));
    EXPECT_EQ(m_pManager->Pcan().Device(), PCAN_DEVICE_SECOND_CHANNEL);  // restored

    m_second.Push(0, 0x55, {1});
    EXPECT_TRUE(m_pManager->ConnectionCheck());

    std::filesystem::remove(m_pLog->Path());
    m_pState->bArmingCheck.store(1);
    EXPECT_TRUE(m_pManager->ConnectionCheck());
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(PcanBindingTest, BusOffReloadsAndReinitialises) {
    ASSERT_TRUE(Load(PcanSettings(0, 500000, 125000, 0, -1)));
    std::filesystem::remove(m_pLog->Path());
    CTPcanBinding& pcan = m_pManager->Pcan();
    pcanabi::Msg msg{};
    pcanabi::Timestamp stamp{};
    ASSERT_EQ(m_usb->bus_off(0), CANSIM_OK);
    EXPECT_EQ(pcan.Read(&msg), pcanabi::kBusOff);
    ASSERT_EQ(m_usb->bus_off(0), CANSIM_OK);
    EXPECT_EQ(pcan.ReadEx(&msg, &stamp), pcanabi::kBusOff);
    EXPECT_EQ(m_usb->call_count("CAN_Init"), 3u);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"ERROR: PCAN Read status, BUSOFF",
                                        "Configured PCAN USB device with baud rate 500000",
                                        "ERROR: PCAN ReadEx status, BUSOFF",
                                        "Configured PCAN USB device with baud rate 500000"}));
    // The channel receives again.
    m_usb.Push(0, 0x77, {7});
    EXPECT_EQ(pcan.ReadEx(&msg, &stamp), pcanabi::kOk);
    EXPECT_EQ(msg.id, 0x77u);
}

// A status record read with OK stands for the status its error code names: a bus-off one
// recovers the channel as the status would, a bus warning is only reported.
TEST_F(PcanBindingTest, StatusRecordsReadAsTheirErrorCode) {
    ASSERT_TRUE(Load(PcanSettings(0, 500000, 125000, 0, -1)));
    std::filesystem::remove(m_pLog->Path());
    CTPcanBinding& pcan = m_pManager->Pcan();
    pcanabi::Msg msg{};
    pcanabi::Timestamp stamp{};
    ASSERT_EQ(m_usb->push_status(0, 0x04), CANSIM_OK);
    EXPECT_EQ(pcan.Read(&msg), pcanabi::kBusLight);
    ASSERT_EQ(m_usb->push_status(0, 0x10), CANSIM_OK);
    EXPECT_EQ(pcan.ReadEx(&msg, &stamp), pcanabi::kBusOff);
    EXPECT_EQ(m_usb->call_count("CAN_Init"), 2u);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"ERROR: PCAN ReadEx status, BUSOFF",
                                        "Configured PCAN USB device with baud rate 500000"}));
    m_usb.Push(0, 0x77, {7});
    EXPECT_EQ(pcan.ReadEx(&msg, &stamp), pcanabi::kOk);
    EXPECT_EQ(msg.id, 0x77u);
}

// The re-initialisation of both channels must not leave the card reading its other,
// unwired channel.
TEST_F(PcanBindingTest, BusOffKeepsTheChannelThatWasRead) {
    ASSERT_TRUE(Load(PcanSettings(1, 500000, 125000, 0, -1)));
    CTPcanBinding& pcan = m_pManager->Pcan();
    pcan.SetDevice(PCAN_DEVICE_FIRST_CHANNEL);
    pcanabi::Msg msg{};
    pcanabi::Timestamp stamp{};
    ASSERT_EQ(m_first->bus_off(0), CANSIM_OK);
    EXPECT_EQ(pcan.ReadEx(&msg, &stamp), pcanabi::kBusOff);
    EXPECT_EQ(m_second->call_count("CAN2_Init"), 2u);
    EXPECT_EQ(pcan.Device(), PCAN_DEVICE_FIRST_CHANNEL);
    m_first.Push(0, 0x55, {5});
    EXPECT_EQ(pcan.ReadEx(&msg, &stamp), pcanabi::kOk);
    EXPECT_EQ(msg.id, 0x55u);
}

TEST_F(PcanBindingTest, BusOffWhoseReinitialisationFailsLeavesNoLibrary) {
    ASSERT_TRUE(Load(PcanSettings(0, 500000, 125000)));
    pcanabi::Msg msg{};
    ASSERT_EQ(m_usb->bus_off(0), CANSIM_OK);
    m_usb->inject_status("CAN_Init", 0x0004, 1);
    EXPECT_EQ(m_pManager->Pcan().Read(&msg), pcanabi::kBusOff);
    EXPECT_FALSE(m_pManager->HasPcanLibrary());
    EXPECT_EQ(m_pManager->Pcan().Read(&msg), CTPcanBinding::kNotCalled);
    EXPECT_EQ(m_pState->nAcqState.load(), ACQ_STOP_DUE);
}

}  // namespace
