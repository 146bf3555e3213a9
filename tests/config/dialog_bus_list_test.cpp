// The two channel bus lists, the OK command and the browse commands: a bus is never
// offered to both channels, the selections become bus indexes only on OK, and a new
// parameter file brings its own buses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_fixture.h"

namespace {

namespace ui = platform::ui;
using Items_t = std::vector<std::string>;

class DialogBusListTest : public dialogtest::DialogFixture {};

TEST_F(DialogBusListTest, EachListOffersItsOwnBusTheFreeOnesAndNone) {
    UseBuses({"A", "B", "C"});
    SetProfile("CAN Ch1 Sel", "1");
    SetProfile("CAN Ch2 Sel", "2");
    Open();
    EXPECT_EQ(Items(IDC_CH1_BUS), (Items_t{"B", "A", "(None)"}));
    EXPECT_EQ(Selected(IDC_CH1_BUS), "B");
    EXPECT_EQ(Items(IDC_CH2_BUS), (Items_t{"C", "A", "(None)"}));
    EXPECT_EQ(Selected(IDC_CH2_BUS), "C");
}

TEST_F(DialogBusListTest, ChoosingABusForChannel1TakesItFromChannel2) {
    UseBuses({"A", "B", "C"});
    Open();
    EXPECT_EQ(Items(IDC_CH2_BUS), (Items_t{"A", "B", "C", "(None)"}));
    ASSERT_TRUE(ui::selectEntry(m_dialog, IDC_CH1_BUS, "B"));
    EXPECT_EQ(Items(IDC_CH2_BUS), (Items_t{"A", "C", "(None)"}));
    EXPECT_EQ(Selected(IDC_CH2_BUS), "(None)");

    ASSERT_TRUE(ui::selectEntry(m_dialog, IDC_CH2_BUS, "C"));
    EXPECT_EQ(Items(IDC_CH1_BUS), (Items_t{"A", "B", "(None)"}));
    EXPECT_EQ(Selected(IDC_CH1_BUS), "B");

    // Giving a bus back offers every bus to the other channel again.
    ASSERT_TRUE(ui::selectEntry(m_dialog, IDC_CH1_BUS, "(None)"));
    EXPECT_EQ(Items(IDC_CH2_BUS), (Items_t{"A", "B", "C", "(None)"}));
    EXPECT_EQ(Selected(IDC_CH2_BUS), "C");
    // In memory nothing changes until OK.
    EXPECT_EQ(m_dialog.Settings().StoredCh1BusIndex(), -1);
    EXPECT_EQ(m_dialog.Settings().StoredCh2BusIndex(), -1);
}

TEST_F(DialogBusListTest, Channel2LosesItsSelectionWhenChannel1TakesItsBus) {
    // A profile holding the same bus for both channels shows it in both lists.
    UseBuses({"A", "B", "C"});
    SetProfile("CAN Ch1 Sel", "1");
    SetProfile("CAN Ch2 Sel", "1");
    Open();
    ASSERT_EQ(Selected(IDC_CH2_BUS), "B");
    ASSERT_TRUE(ui::selectEntry(m_dialog, IDC_CH1_BUS, "B"));
    EXPECT_EQ(Items(IDC_CH2_BUS), (Items_t{"A", "C", "(None)"}));
    EXPECT_EQ(Selected(IDC_CH2_BUS), std::nullopt);

    m_dialog.sendCommand(ui::kIdOk);
    EXPECT_EQ(Profile("CAN Ch1 Sel"), "1");
    EXPECT_EQ(Profile("CAN Ch2 Sel"), "-1");
    EXPECT_EQ(m_dialog.Settings().GetCh2BusIndex(), -1);
}

TEST_F(DialogBusListTest, BothNoneRefillsBothListsWithEveryBus) {
    UseBuses({"A", "B"});
    SetProfile("CAN Ch1 Sel", "0");
    Open();
    ASSERT_EQ(Items(IDC_CH2_BUS), (Items_t{"B", "(None)"}));
    ASSERT_TRUE(ui::selectEntry(m_dialog, IDC_CH1_BUS, "(None)"));
    EXPECT_EQ(Items(IDC_CH1_BUS), (Items_t{"A", "B", "(None)"}));
    EXPECT_EQ(Items(IDC_CH2_BUS), (Items_t{"A", "B", "(None)"}));
    EXPECT_EQ(Selected(IDC_CH1_BUS), "(None)");
    EXPECT_EQ(Selected(IDC_CH2_BUS), "(None)");
}

TEST_F(DialogBusListTest, OkWritesTheNineKeysWithNoneAsMinusOne) {
    UseBuses({"A", "B", "C"});
    SetProfile("CAN Ch1 Sel", "0");
    Open();
    ASSERT_TRUE(ui::selectEntry(m_dialog, IDC_CH1_BUS, "(None)"));
    ASSERT_TRUE(ui::selectEntry(m_dialog, IDC_CH2_BUS, "C"));
    ASSERT_TRUE(ui::selectEntry(m_dialog, IDC_CARD_FAMILY, "PCAN"));
    ASSERT_TRUE(ui::selectEntry(m_dialog, IDC_CARD_TYPE, "PCAN-PC-Card"));
    Retype(IDC_CH2_BIT_RATE, "500000");
    ASSERT_TRUE(ui::click(m_dialog, IDC_LAP_TRIGGER));
    ASSERT_TRUE(ui::typeText(m_dialog, IDC_LAP_TRIGGER_ID, "0x64"));
    m_dialog.sendCommand(ui::kIdOk);

    EXPECT_EQ(Profile("CAN Ch1 Sel"), "-1");
    EXPECT_EQ(Profile("CAN Ch2 Sel"), "2");
    EXPECT_EQ(Profile("CAN 1 Frequency"), "1000000");
    EXPECT_EQ(Profile("CAN 2 Frequency"), "500000");
    EXPECT_EQ(Profile("Time Out Interval"), "30000");
    EXPECT_EQ(Profile("Card Sel"), "1");
    EXPECT_EQ(Profile("Lib Sel"), "1");
    EXPECT_EQ(Profile("Lap Trigger"), "1");
    EXPECT_EQ(Profile("Lap Trigger ID"), "0x64");
    EXPECT_EQ(m_dialog.Settings().GetCh1BusIndex(), -1);
    EXPECT_EQ(m_dialog.Settings().GetCh2BusIndex(), 2);
}

TEST_F(DialogBusListTest, BrowsingANewParameterFileRebuildsTheBusesAndResetsBothChannels) {
    UseBuses({"A", "B"});
    SetProfile("CAN Ch1 Sel", "0");
    SetProfile("CAN Ch2 Sel", "1");
    Open();
    const std::string newFile = WriteBusFile("new.csv", {"X", "Y", "Z"});
    m_files.willChoose(newFile);
    ASSERT_TRUE(ui::click(m_dialog, IDC_BROWSE_CSV_FILE));

    ASSERT_EQ(m_files.requests().size(), 1U);
    const ui::FileOpenRequest& request = m_files.requests()[0];
    EXPECT_EQ(request.title, "Select CSV File");
    EXPECT_EQ(request.filter, "CSV Files (*.csv)|*.csv|All files (*.*)|*.*||");
    EXPECT_EQ(request.flags, ui::kFileMustExist | ui::kHideReadOnly);
    EXPECT_EQ(request.defaultExtension, "");

    EXPECT_EQ(Text(IDC_CSV_FILE_PATH), newFile);
    EXPECT_EQ(Profile("CSV File Path"), newFile);
    EXPECT_EQ(m_dialog.Settings().BusList(), (Items_t{"X", "Y", "Z"}));
    for (const int id : {IDC_CH1_BUS, IDC_CH2_BUS}) {
        EXPECT_EQ(Items(id), (Items_t{"X", "Y", "Z", "(None)"})) << id;
        EXPECT_EQ(Selected(id), "(None)") << id;
    }
    EXPECT_EQ(m_dialog.Settings().Ch1BusName(), "(None)");
}

TEST_F(DialogBusListTest, CancelledBrowseChangesNothing) {
    UseBuses({"A"});
    Open();
    m_files.willCancel();
    m_files.willCancel();
    ASSERT_TRUE(ui::click(m_dialog, IDC_BROWSE_CSV_FILE));
    ASSERT_TRUE(ui::click(m_dialog, IDC_BROWSE_STARTUP_FILE));
    EXPECT_EQ(m_files.requests().size(), 2U);
    EXPECT_EQ(Text(IDC_CSV_FILE_PATH), m_dir.file("params.csv"));
    EXPECT_EQ(Text(IDC_STARTUP_FILE_PATH), "");
    EXPECT_EQ(Items(IDC_CH1_BUS), (Items_t{"A", "(None)"}));
}

TEST_F(DialogBusListTest, BrowsingAStartupFileShowsAndWritesIt) {
    Open();
    m_files.willChoose("/data/startup messages.csv");
    ASSERT_TRUE(ui::click(m_dialog, IDC_BROWSE_STARTUP_FILE));
    ASSERT_EQ(m_files.requests().size(), 1U);
    EXPECT_EQ(m_files.requests()[0].title, "Select CAN Msg CSV File");
    EXPECT_EQ(m_files.requests()[0].filter, "CSV Files (*.csv)|*.csv|All files (*.*)|*.*||");
    EXPECT_EQ(Text(IDC_STARTUP_FILE_PATH), "/data/startup messages.csv");
    EXPECT_EQ(Profile("CAN MSG CSV File"), "/data/startup messages.csv");
    EXPECT_EQ(m_dialog.Settings().GetStartupFilePath(), "/data/startup messages.csv");
}

TEST_F(DialogBusListTest, MissingParameterFileLeavesOnlyNone) {
    SetProfile("CSV File Path", m_dir.file("absent.csv"));
    SetProfile("CAN Ch1 Sel", "0");
    Open();
    EXPECT_EQ(Items(IDC_CH1_BUS), (Items_t{"(None)"}));
    EXPECT_EQ(Items(IDC_CH2_BUS), (Items_t{"(None)"}));
    m_dialog.sendCommand(ui::kIdOk);
    EXPECT_EQ(Profile("CAN Ch1 Sel"), "-1");
}

}  // namespace
