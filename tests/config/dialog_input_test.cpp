// The configuration dialog's inputs as a user meets them: keystroke validation of the
// bit-rate, time-out and lap identifier boxes, the card lists, the lap trigger check box,
// and a window opened while acquisition runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_fixture.h"

namespace {

namespace ui = platform::ui;
using dialogtest::DialogFixture;

constexpr const char* kCh1Message =
    "Channel 1 frequency contain invalid digits, Only numeric is allowed";
constexpr const char* kCh2Message =
    "Channel 2 frequency contain invalid digits, Only numeric is allowed";
constexpr const char* kTimeOutMessage = "Timeout contain invalid digits, Only numeric is allowed";
constexpr const char* kLapIdMessage =
    "Lap ID contain invalid digits, Only numeric or hex value is allowed";

using Messages = std::vector<std::string>;

class DialogInputTest : public DialogFixture {
  protected:
    int32_t BitRate(int id) {
        return id == IDC_CH1_BIT_RATE ? m_dialog.Settings().GetCh1BitRate()
                                      : m_dialog.Settings().GetCh2BitRate();
    }
};

struct BitRateBox {
    int id;
    const char* message;
};

class BitRateTest : public DialogInputTest, public ::testing::WithParamInterface<BitRateBox> {};

TEST_P(BitRateTest, TypedLetterIsRefusedAndRemoved) {
    Open();
    Retype(GetParam().id, "12a");
    EXPECT_EQ(m_messages.messages(), Messages{GetParam().message});
    EXPECT_EQ(Text(GetParam().id), "12");
    EXPECT_EQ(BitRate(GetParam().id), 12);
}

TEST_P(BitRateTest, PastedTextEndingInADigitCountsItsLeadingNumber) {
    Open();
    RepasteAll(GetParam().id, "12a3");
    EXPECT_TRUE(m_messages.messages().empty());
    EXPECT_EQ(Text(GetParam().id), "12a3");
    EXPECT_EQ(BitRate(GetParam().id), 12);
}

// A paste is validated once: one message however many characters go.
TEST_P(BitRateTest, PastedTrailingLettersGoWithOneMessage) {
    Open();
    RepasteAll(GetParam().id, "250000kb");
    EXPECT_EQ(m_messages.messages(), Messages{GetParam().message});
    EXPECT_EQ(Text(GetParam().id), "250000");
    EXPECT_EQ(BitRate(GetParam().id), 250000);
    RepasteAll(GetParam().id, "5" + std::string(60000, 'k'));
    EXPECT_EQ(m_messages.messages().size(), 2u);
    EXPECT_EQ(Text(GetParam().id), "5");
}

TEST_P(BitRateTest, EmptiedBoxKeepsTheLastRate) {
    Open();
    RepasteAll(GetParam().id, "");
    EXPECT_EQ(BitRate(GetParam().id), GetParam().id == IDC_CH1_BIT_RATE ? 1000000 : 125000);
}

TEST_P(BitRateTest, NumberBeyondTheIntegerRangeSaturates) {
    Open();
    RepasteAll(GetParam().id, "99999999999");
    EXPECT_EQ(BitRate(GetParam().id), 2147483647);
}

INSTANTIATE_TEST_SUITE_P(BothChannels, BitRateTest,
                         ::testing::Values(BitRateBox{IDC_CH1_BIT_RATE, kCh1Message},
                                           BitRateBox{IDC_CH2_BIT_RATE, kCh2Message}));

TEST_F(DialogInputTest, LetterInTheMiddleOfTheTimeOutCutsTheTextThere) {
    Open();
    ASSERT_EQ(Text(IDC_TIME_OUT), "30000");
    ASSERT_TRUE(ui::placeCaret(m_dialog, IDC_TIME_OUT, 2));
    ASSERT_TRUE(ui::typeChar(m_dialog, IDC_TIME_OUT, 'x'));
    EXPECT_EQ(m_messages.messages(), Messages{kTimeOutMessage});
    EXPECT_EQ(Text(IDC_TIME_OUT), "30");
    // Stored only on confirmation, from the box's text as it stands.
    EXPECT_EQ(m_dialog.Settings().GetTimeOut(), 30000);
    m_dialog.sendCommand(ui::kIdOk);
    EXPECT_EQ(m_dialog.Settings().GetTimeOut(), 30);
    EXPECT_EQ(Profile("Time Out Interval"), "30");
}

TEST_F(DialogInputTest, TimeOutIsWrittenBackExactlyAsTyped) {
    Open();
    Retype(IDC_TIME_OUT, "0500");
    m_dialog.sendCommand(ui::kIdOk);
    EXPECT_EQ(Profile("Time Out Interval"), "0500");
    EXPECT_EQ(m_dialog.Settings().GetTimeOut(), 500);
}

struct LapIdCase {
    const char* name;
    bool pasted;  // else typed key by key
    const char* input;
    const char* shown;
    const char* stored;
    size_t messages;
};

class LapIdTest : public DialogInputTest, public ::testing::WithParamInterface<LapIdCase> {};

TEST_P(LapIdTest, IdentifierTextIsCheckedKeystrokeByKeystroke) {
    SetProfile("Lap Trigger", "1");
    SetProfile("Lap Trigger ID", "7");
    Open();
    const LapIdCase& lapCase = GetParam();
    if (lapCase.pasted) {
        RepasteAll(IDC_LAP_TRIGGER_ID, lapCase.input);
    } else {
        Retype(IDC_LAP_TRIGGER_ID, lapCase.input);
    }
    EXPECT_EQ(Text(IDC_LAP_TRIGGER_ID), lapCase.shown);
    EXPECT_EQ(m_dialog.Settings().GetLapTriggerId(), lapCase.stored);
    EXPECT_EQ(m_messages.messages(), Messages(lapCase.messages, kLapIdMessage));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LapIdTest,
    ::testing::Values(LapIdCase{"HexPrefixAlone", false, "0x", "0x", "0x", 0},
                      LapIdCase{"SingleLetter", false, "a", "", "7", 1},
                      LapIdCase{"TwoHexLetters", true, "ab", "ab", "ab", 0},
                      LapIdCase{"HexNumber", false, "0x1F", "0x1F", "0x1F", 0},
                      LapIdCase{"NonHexAfterPrefix", false, "0x1G", "0x1", "0x1", 1},
                      LapIdCase{"DecimalThenLetterZ", false, "12z", "12", "12", 1},
                      LapIdCase{"LeadingX", true, "x1", "1", "1", 1},
                      LapIdCase{"Decimal", false, "256", "256", "256", 0},
                      LapIdCase{"LongPaste", true,
                                "12"
                                "zq"
                                "ab",
                                "12ab", "12ab", 1},
                      LapIdCase{"RemovalMakesAPrefix", true, "0zx1gg", "0x1", "0x1", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogInputTest, PastedLongLapIdentifierIsValidatedOnce) {
    SetProfile("Lap Trigger", "1");
    Open();
    RepasteAll(IDC_LAP_TRIGGER_ID, "1" + std::string(30000, 'z') + "2" + std::string(30000, 'q'));
    EXPECT_EQ(Text(IDC_LAP_TRIGGER_ID), "12");
    EXPECT_EQ(m_dialog.Settings().GetLapTriggerId(), "12");
    EXPECT_EQ(m_messages.messages(), Messages{kLapIdMessage});
}

TEST_F(DialogInputTest, LapTriggerCheckBoxEnablesTheIdentifierBox) {
    Open();
    EXPECT_FALSE(EditBox(IDC_LAP_TRIGGER_ID).isEnabled());
    EXPECT_FALSE(ui::typeChar(m_dialog, IDC_LAP_TRIGGER_ID, '1'));

    ASSERT_TRUE(ui::click(m_dialog, IDC_LAP_TRIGGER));
    EXPECT_EQ(m_dialog.Settings().GetLapTrigger(), 1);
    EXPECT_TRUE(ui::typeText(m_dialog, IDC_LAP_TRIGGER_ID, "100"));
    EXPECT_EQ(m_dialog.Settings().GetLapTriggerId(), "100");

    ASSERT_TRUE(ui::click(m_dialog, IDC_LAP_TRIGGER));
    EXPECT_EQ(m_dialog.Settings().GetLapTrigger(), 0);
    EXPECT_FALSE(EditBox(IDC_LAP_TRIGGER_ID).isEnabled());
}

TEST_F(DialogInputTest, CardFamilyChangeAlwaysResetsTheCardType) {
    SetProfile("Lib Sel", "1");
    Open();
    ASSERT_EQ(Selected(IDC_CARD_TYPE), "CANCardXL");

    ASSERT_TRUE(ui::selectEntry(m_dialog, IDC_CARD_FAMILY, "PCAN"));
    EXPECT_EQ(Items(IDC_CARD_TYPE),
              (std::vector<std::string>{"PCAN-USB", "PCAN-PC-Card", "PCAN-PCI-Express"}));
    EXPECT_EQ(Selected(IDC_CARD_TYPE), "PCAN-USB");
    EXPECT_EQ(m_dialog.Settings().GetCardFamily(), 1);
    EXPECT_EQ(m_dialog.Settings().GetCardType(), 0);

    ASSERT_TRUE(ui::selectEntry(m_dialog, IDC_CARD_TYPE, "PCAN-PCI-Express"));
    EXPECT_EQ(m_dialog.Settings().GetCardType(), 2);

    ASSERT_TRUE(ui::selectEntry(m_dialog, IDC_CARD_FAMILY, "Vector"));
    EXPECT_EQ(Items(IDC_CARD_TYPE), (std::vector<std::string>{"CANCaseXL", "CANCardXL"}));
    EXPECT_EQ(Selected(IDC_CARD_TYPE), "CANCaseXL");
    EXPECT_EQ(m_dialog.Settings().GetCardFamily(), 0);
    EXPECT_EQ(m_dialog.Settings().GetCardType(), 0);
}

TEST_F(DialogInputTest, StoredCardTypeBeyondTheListLeavesItUnselected) {
    SetProfile("Lib Sel", "7");
    Open();
    EXPECT_EQ(Selected(IDC_CARD_TYPE), std::nullopt);
    EXPECT_EQ(m_dialog.Settings().GetCardType(), 7);
}

TEST_F(DialogInputTest, WindowOpenedWhileAcquisitionRunsHasEveryInputDisabled) {
    SetProfile("Lap Trigger", "1");
    Open();
    ASSERT_TRUE(EditBox(IDC_LAP_TRIGGER_ID).isEnabled());
    m_dialog.Settings().SetAcquisitionActive(true);
    // The mark is read when the window is made, not while it is open.
    EXPECT_TRUE(EditBox(IDC_LAP_TRIGGER_ID).isEnabled());

    Open();
    const int inputs[] = {IDC_CSV_FILE_PATH,
                          IDC_BROWSE_CSV_FILE,
                          IDC_CH1_BIT_RATE,
                          IDC_CH2_BIT_RATE,
                          IDC_CARD_FAMILY,
                          IDC_CARD_TYPE,
                          IDC_CH1_BUS,
                          IDC_CH2_BUS,
                          IDC_TIME_OUT,
                          IDC_STARTUP_FILE_PATH,
                          IDC_BROWSE_STARTUP_FILE,
                          IDC_LAP_TRIGGER,
                          IDC_LAP_TRIGGER_ID};
    for (const int id : inputs) {
        EXPECT_FALSE(m_dialog.control(id)->isEnabled()) << id;
    }
    EXPECT_FALSE(ui::typeChar(m_dialog, IDC_CH1_BIT_RATE, '5'));
    EXPECT_FALSE(ui::click(m_dialog, IDC_LAP_TRIGGER));
    EXPECT_FALSE(ui::selectEntry(m_dialog, IDC_CARD_FAMILY, "PCAN"));
    EXPECT_FALSE(ui::click(m_dialog, IDC_BROWSE_CSV_FILE));
    EXPECT_EQ(m_dialog.Settings().GetCh1BitRate(), 1000000);
    EXPECT_TRUE(m_files.requests().empty());

    m_dialog.Settings().SetAcquisitionActive(false);
    Open();
    EXPECT_TRUE(m_dialog.control(IDC_CH1_BIT_RATE)->isEnabled());
}

TEST_F(DialogInputTest, TypingAPathWritesItOnEveryKeystrokeWithoutRebuildingTheBuses) {
    UseBuses({"A", "B"});
    Open();
    const std::string other = WriteBusFile("other.csv", {"X"});
    RepasteAll(IDC_CSV_FILE_PATH, "");
    ASSERT_TRUE(ui::typeText(m_dialog, IDC_CSV_FILE_PATH, other));
    EXPECT_EQ(Profile("CSV File Path"), other);
    EXPECT_EQ(m_dialog.Settings().GetParameterFilePath(), other);
    EXPECT_EQ(Items(IDC_CH1_BUS), (std::vector<std::string>{"A", "B", "(None)"}));

    RepasteAll(IDC_STARTUP_FILE_PATH, "/data/start.csv");
    EXPECT_EQ(Profile("CAN MSG CSV File"), "/data/start.csv");
}

}  // namespace
