// The settings store: defaults, the load rules per key, saving on confirmation, the path
// writes, the bus list and the channel accessors.
#include "config/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/profile.h"
#include "temp_dir.h"

namespace {

class SettingsStoreTest : public ::testing::Test {
  protected:
    std::string Profile(const char* pszKey) {
        return platform::getProfileString("CANDataSource", pszKey);
    }
    void SetProfile(const char* pszKey, const std::string& strValue) {
        ASSERT_TRUE(platform::writeProfileString("CANDataSource", pszKey, strValue));
    }
    std::string WriteBusFile(const std::string& strBusRows) {
        return m_dir.write("params.csv", "Unit,Car\n" + strBusRows + "CAN ID,Bus,x\n");
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_profile{"CDS_PROFILE", m_dir.file("profile.ini").c_str()};
    CTCanSettings m_settings;
};

TEST_F(SettingsStoreTest, EmptyProfileYieldsTheDefaults) {
    m_settings.LoadSettings();
    EXPECT_EQ(m_settings.GetParameterFilePath(), "");
    EXPECT_EQ(m_settings.GetStartupFilePath(), "");
    EXPECT_EQ(m_settings.GetCh1BitRate(), 1000000);
    EXPECT_EQ(m_settings.GetCh2BitRate(), 125000);
    EXPECT_EQ(m_settings.GetTimeOut(), 30000);
    EXPECT_EQ(m_settings.GetCh1BusIndex(), -1);
    EXPECT_EQ(m_settings.GetCh2BusIndex(), -1);
    EXPECT_EQ(m_settings.GetCardFamily(), 0);
    EXPECT_EQ(m_settings.GetCardType(), 0);
    EXPECT_EQ(m_settings.GetLapTrigger(), 0);
    EXPECT_EQ(m_settings.GetLapTriggerId(), "");
    EXPECT_TRUE(m_settings.BusList().empty());
    EXPECT_EQ(m_settings.Ch1BusName(), "(None)");
}

TEST_F(SettingsStoreTest, AbsentNumbersKeepMemoryWhileFamilyTypeAndLapTriggerReset) {
    m_settings.SetCh1BitRate(500000);
    m_settings.SetTimeOut(4000);
    m_settings.SetCardFamily(1);
    m_settings.SetCardType(2);
    m_settings.SetLapTrigger(1);
    m_settings.SetLapTriggerId("0x10");
    m_settings.LoadSettings();
    EXPECT_EQ(m_settings.GetCh1BitRate(), 500000);
    EXPECT_EQ(m_settings.GetTimeOut(), 4000);
    EXPECT_EQ(m_settings.GetCardFamily(), 0);
    EXPECT_EQ(m_settings.GetCardType(), 0);
    EXPECT_EQ(m_settings.GetLapTrigger(), 0);
    EXPECT_EQ(m_settings.GetLapTriggerId(), "");
}

TEST_F(SettingsStoreTest, NumbersAreReadWithAtoiRules) {
    struct Case {
        const char* pszText;
        int32_t nExpected;
    };
    const Case cases[] = {{"PCAN", 0},
                          {"  12ab", 12},
                          {"-3", -3},
                          {"+7", 7},
                          {"99999999999", 2147483647},
                          {"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases) {
        SetProfile("Card Sel", c.pszText);
        m_settings.LoadSettings();
        EXPECT_EQ(m_settings.GetCardFamily(), c.nExpected) << c.pszText;
    }
}

TEST_F(SettingsStoreTest, TimeOutIsWrittenExactlyAsTyped) {
    m_settings.SaveOnConfirmation(std::nullopt, std::nullopt, "0500");
    EXPECT_EQ(Profile("Time Out Interval"), "0500");
    EXPECT_EQ(m_settings.GetTimeOut(), 500);
    CTCanSettings reloaded;
    reloaded.LoadSettings();
    EXPECT_EQ(reloaded.GetTimeOut(), 500);
}

TEST_F(SettingsStoreTest, ConfirmationWritesNineKeysAndMapsSelectionsToBusIndexes) {
    SetProfile("CSV File Path", WriteBusFile("Bus,A\nBus,B\nBus,C\n"));
    m_settings.LoadSettings();
    m_settings.SetCh2BitRate(250000);
    m_settings.SetCardFamily(1);
    m_settings.SetCardType(2);
    m_settings.SetLapTrigger(1);
    m_settings.SetLapTriggerId("0x1A0");
    m_settings.SaveOnConfirmation(std::string("C"), std::string("(None)"), "2000");

    EXPECT_EQ(Profile("CAN Ch1 Sel"), "2");
    EXPECT_EQ(Profile("CAN Ch2 Sel"), "-1");
    EXPECT_EQ(Profile("CAN 1 Frequency"), "1000000");
    EXPECT_EQ(Profile("CAN 2 Frequency"), "250000");
    EXPECT_EQ(Profile("Card Sel"), "1");
    EXPECT_EQ(Profile("Lib Sel"), "2");
    EXPECT_EQ(Profile("Lap Trigger"), "1");
    EXPECT_EQ(Profile("Lap Trigger ID"), "0x1A0");
    EXPECT_EQ(m_settings.Ch1BusName(), "C");
    EXPECT_EQ(m_settings.GetCh1BusIndex(), 2);
    EXPECT_EQ(m_settings.GetCh2BusIndex(), -1);

    CTCanSettings reloaded;
    reloaded.LoadSettings();
    EXPECT_EQ(reloaded.Ch1BusName(), "C");
    EXPECT_EQ(reloaded.Ch2BusName(), "(None)");
}

TEST_F(SettingsStoreTest, ChannelAccessorsTreatTheNoneEntryAndBelowMinusOneAsNone) {
    SetProfile("CSV File Path", WriteBusFile("Bus,A\nBus,B\n"));
    struct Case {
        const char* pszStored;
        int32_t nExpected;
    };
    const Case cases[] = {{"0", 0}, {"1", 1}, {"2", -1}, {"-1", -1}, {"-5", -1}, {"3", 3}};
    for (const Case& c : cases) {
        SetProfile("CAN Ch1 Sel", c.pszStored);
        CTCanSettings settings;
        settings.LoadSettings();
        EXPECT_EQ(settings.GetCh1BusIndex(), c.nExpected) << c.pszStored;
    }
}

TEST_F(SettingsStoreTest, BusListKeepsFileOrderAndDuplicatesAndIsReadOnlyWhenEmpty) {
    const std::string strPath =
        m_dir.write("params.csv", "Bus,A,extra\r\nbus,lower\nBus\nBus,A\n Bus,blank\nBus,B");
    m_settings.SetParameterFilePath(strPath);
    int nRefills = 0;
    m_settings.SetBusListListener([&nRefills] { ++nRefills; });
    m_settings.RebuildBusList();
    EXPECT_EQ(m_settings.BusList(), (std::vector<std::string>{"A", "", "A", "B"}));
    EXPECT_EQ(nRefills, 1);

    m_dir.write("params.csv", "Bus,Z\n");
    m_settings.RebuildBusList();
    EXPECT_EQ(m_settings.BusList().size(), 4u);
    m_settings.ClearBusList();
    m_settings.RebuildBusList();
    EXPECT_EQ(m_settings.BusList(), (std::vector<std::string>{"Z"}));
    EXPECT_EQ(nRefills, 2);
}

#ifndef _WIN32
// A read failure is staged with a directory, which POSIX opens but cannot read; Windows
// does not open it at all (see the text-file reader's tests).
TEST_F(SettingsStoreTest, ReadFailureKeepsTheNamesReadSoFarAndLeavesTheChannelsAlone) {
    // A directory opens but cannot be read: the rebuild ends without resetting anything.
    const std::string strDir = m_dir.file("params.csv");
    ASSERT_TRUE(std::filesystem::create_directory(strDir));
    m_settings.SetParameterFilePath(strDir);
    int nRefills = 0;
    m_settings.SetBusListListener([&nRefills] { ++nRefills; });
    m_settings.RebuildBusList();
    EXPECT_TRUE(m_settings.BusList().empty());
    EXPECT_EQ(m_settings.Ch1BusName(), "");
    EXPECT_EQ(m_settings.Ch2BusName(), "");
    EXPECT_EQ(nRefills, 0);
}
#endif

TEST_F(SettingsStoreTest, ValuesAreReadThroughA261CharacterBuffer) {
    SetProfile("Lap Trigger ID", std::string(300, '1'));
    m_settings.LoadSettings();
    EXPECT_EQ(m_settings.GetLapTriggerId(), std::string(260, '1'));
}

TEST_F(SettingsStoreTest, PathsAreWrittenAtOnce) {
    m_settings.SetParameterFilePath("/data/params.csv");
    m_settings.SetStartupFilePath("/data/startup.csv");
    EXPECT_EQ(Profile("CSV File Path"), "/data/params.csv");
    EXPECT_EQ(Profile("CAN MSG CSV File"), "/data/startup.csv");
}

}  // namespace
