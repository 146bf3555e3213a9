// Template 20000 as the plug-in's resources hold it, and the window built from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dialog_fixture.h"
#include "platform/ui/dialog_template.h"

namespace {

using platform::ui::ControlClass;
using platform::ui::kNoId;
namespace ui = platform::ui;

struct ExpectedControl {
    int id;
    ControlClass controlClass;
    std::string_view text;
    int x, y, cx, cy;
    uint32_t style;
};

constexpr uint32_t kEdit = ui::kStyleBorder | ui::kStyleTabStop | ui::kStyleAutoHScroll;
constexpr uint32_t kPush = ui::kStylePushButton | ui::kStyleTabStop;
constexpr uint32_t kCombo = ui::kStyleDropDown | ui::kStyleVScroll | ui::kStyleTabStop;
constexpr uint32_t kCheck = ui::kStyleAutoCheckBox | ui::kStyleTabStop;

const ExpectedControl kExpected[] = {
    {kNoId, ControlClass::Static, "Select CSV file", 7, 23, 56, 9, 0},
    {103, ControlClass::Edit, "", 66, 20, 209, 12, kEdit},
    {104, ControlClass::Button, "...", 279, 20, 21, 12, kPush},
    {kNoId, ControlClass::Static, "CAN 1 Frequency", 16, 55, 68, 8, 0},
    {kNoId, ControlClass::Static, "CAN 2 Frequency", 16, 71, 68, 8, 0},
    {105, ControlClass::Edit, "", 88, 53, 80, 12, kEdit},
    {106, ControlClass::Edit, "", 88, 70, 80, 12, kEdit},
    {kNoId, ControlClass::Static, "Baud", 172, 55, 20, 9, 0},
    {kNoId, ControlClass::Static, "Select Card", 16, 38, 68, 9, 0},
    {20000, ControlClass::ComboBox, "", 88, 36, 80, 43, kCombo},
    {kNoId, ControlClass::Static, "Baud", 172, 71, 20, 9, 0},
    {20002, ControlClass::ComboBox, "", 195, 36, 80, 37, kCombo},
    {20003, ControlClass::ComboBox, "", 195, 53, 80, 50, kCombo},
    {20004, ControlClass::ComboBox, "", 195, 70, 80, 51, kCombo},
    {kNoId, ControlClass::Static, "Time Out is msec", 16, 88, 68, 9, 0},
    {20005, ControlClass::Edit, "", 88, 86, 80, 12, kEdit},
    {kNoId, ControlClass::Static, "Startup Msg", 7, 8, 56, 9, 0},
    {20006, ControlClass::Edit, "", 66, 4, 209, 12, kEdit},
    {20007, ControlClass::Button, "...", 279, 4, 21, 12, kPush},
    {20008, ControlClass::Button, "Lap Trigger", 172, 87, 54, 10, kCheck},
    {20009, ControlClass::Edit, "", 228, 86, 47, 12, kEdit},
};

std::vector<std::string> Strings(std::span<const std::string_view> items) {
    return {items.begin(), items.end()};
}

class DialogTemplateTest : public dialogtest::DialogFixture {};

TEST_F(DialogTemplateTest, ResourceHoldsTheLayoutInTemplateOrder) {
    const auto* dialogTemplate =
        static_cast<const ui::DialogTemplate*>(dialogtest::CanDialogTemplate());
    ASSERT_NE(dialogTemplate, nullptr);
    EXPECT_EQ(dialogTemplate->style,
              ui::kDialogChild | ui::kDialogSysMenu | ui::kDialogSetFont | ui::kDialogFixedSys);
    EXPECT_EQ(dialogTemplate->cx, 307);
    EXPECT_EQ(dialogTemplate->cy, 104);
    EXPECT_EQ(dialogTemplate->fontName, "MS Shell Dlg");
    EXPECT_EQ(dialogTemplate->fontPointSize, 8);
    EXPECT_EQ(dialogTemplate->fontWeight, 400);

    ASSERT_EQ(dialogTemplate->controls.size(), std::size(kExpected));
    for (size_t i = 0; i < std::size(kExpected); ++i) {
        const ui::ControlTemplate& actual = dialogTemplate->controls[i];
        const ExpectedControl& expected = kExpected[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (" + std::to_string(expected.id) + ")");
        EXPECT_EQ(actual.id, expected.id);
        EXPECT_EQ(actual.controlClass, expected.controlClass);
        EXPECT_EQ(actual.text, expected.text);
        EXPECT_EQ(actual.x, expected.x);
        EXPECT_EQ(actual.y, expected.y);
        EXPECT_EQ(actual.cx, expected.cx);
        EXPECT_EQ(actual.cy, expected.cy);
        EXPECT_EQ(actual.style, expected.style);
    }
    EXPECT_EQ(Strings(dialogTemplate->controls[9].items),
              (std::vector<std::string>{"Vector", "PCAN"}));
    EXPECT_EQ(Strings(dialogTemplate->controls[11].items),
              (std::vector<std::string>{"CANCaseXL", "CANCardXL"}));
}

// Inside the dialog, and apart: a box that overlaps another hides part of it. A combo box's
// height is that of its open list; closed, it shows a field of 12 units.
TEST_F(DialogTemplateTest, ControlsLieInsideTheDialogAndApart) {
    const auto* dialogTemplate =
        static_cast<const ui::DialogTemplate*>(dialogtest::CanDialogTemplate());
    ASSERT_NE(dialogTemplate, nullptr);
    const auto& controls = dialogTemplate->controls;
    auto height = [](const ui::ControlTemplate& c) {
        return c.controlClass == ControlClass::ComboBox ? std::min(c.cy, 12) : c.cy;
    };
    for (size_t i = 0; i < controls.size(); ++i) {
        const ui::ControlTemplate& a = controls[i];
        EXPECT_GE(a.x, 0) << i;
        EXPECT_LE(a.x + a.cx, dialogTemplate->cx) << i;
        EXPECT_LE(a.y + height(a), dialogTemplate->cy) << i;
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const ui::ControlTemplate& b = controls[j];
            const bool apart = a.x + a.cx <= b.x || b.x + b.cx <= a.x || a.y + height(a) <= b.y ||
                               b.y + height(b) <= a.y;
            EXPECT_TRUE(apart) << "controls " << i << " and " << j;
        }
    }
}

TEST_F(DialogTemplateTest, WindowHasOneControlObjectPerTemplateControl) {
    Open();
    const auto& controls = m_dialog.controls();
    ASSERT_EQ(controls.size(), std::size(kExpected));
    for (size_t i = 0; i < controls.size(); ++i) {
        EXPECT_EQ(controls[i]->id(), kExpected[i].id) << i;
        EXPECT_EQ(controls[i]->index(), i);
    }
    EXPECT_NE(m_dialog.controlAs<ui::CheckBox>(IDC_LAP_TRIGGER), nullptr);
    EXPECT_NE(m_dialog.controlAs<ui::Button>(IDC_BROWSE_CSV_FILE), nullptr);
    EXPECT_EQ(m_dialog.controlAs<ui::CheckBox>(IDC_BROWSE_CSV_FILE), nullptr);
    // Identifier 20000 names both the template and the card family list.
    EXPECT_NE(m_dialog.controlAs<ui::ComboBox>(IDC_CARD_FAMILY), nullptr);
}

TEST_F(DialogTemplateTest, InitializationShowsTheStoredSettings) {
    UseBuses({"A", "B", "C"});
    SetProfile("CAN 1 Frequency", "500000");
    SetProfile("Time Out Interval", "0500");
    SetProfile("Card Sel", "1");
    SetProfile("Lib Sel", "2");
    SetProfile("CAN Ch1 Sel", "2");
    SetProfile("Lap Trigger", "1");
    SetProfile("Lap Trigger ID", "0x1F");
    SetProfile("CAN MSG CSV File", "/data/startup.csv");
    Open();

    EXPECT_EQ(Selected(IDC_CARD_FAMILY), "PCAN");
    EXPECT_EQ(Items(IDC_CARD_TYPE),
              (std::vector<std::string>{"PCAN-USB", "PCAN-PC-Card", "PCAN-PCI-Express"}));
    EXPECT_EQ(Selected(IDC_CARD_TYPE), "PCAN-PCI-Express");
    EXPECT_EQ(Text(IDC_CH1_BIT_RATE), "500000");
    EXPECT_EQ(Text(IDC_CH2_BIT_RATE), "125000");
    EXPECT_EQ(Text(IDC_TIME_OUT), "500");
    EXPECT_TRUE(m_dialog.controlAs<ui::CheckBox>(IDC_LAP_TRIGGER)->isChecked());
    EXPECT_EQ(Text(IDC_LAP_TRIGGER_ID), "0x1F");
    EXPECT_TRUE(EditBox(IDC_LAP_TRIGGER_ID).isEnabled());
    EXPECT_EQ(Text(IDC_CSV_FILE_PATH), m_dir.file("params.csv"));
    EXPECT_EQ(Text(IDC_STARTUP_FILE_PATH), "/data/startup.csv");
    EXPECT_EQ(Selected(IDC_CH1_BUS), "C");
    EXPECT_EQ(Selected(IDC_CH2_BUS), "(None)");
    EXPECT_TRUE(m_messages.messages().empty());
}

TEST_F(DialogTemplateTest, EachCreationReloadsWhatTheProfileHolds) {
    SetProfile("CAN 1 Frequency", "1000000");
    Open();
    Retype(IDC_CH1_BIT_RATE, "250000");
    EXPECT_EQ(m_dialog.Settings().GetCh1BitRate(), 250000);
    // Not confirmed: the edit stays in memory until the window is made again.
    m_dialog.destroyWindow();
    EXPECT_EQ(m_dialog.Settings().GetCh1BitRate(), 250000);
    Open();
    EXPECT_EQ(Text(IDC_CH1_BIT_RATE), "1000000");
    EXPECT_EQ(m_dialog.Settings().GetCh1BitRate(), 1000000);
}

}  // namespace
