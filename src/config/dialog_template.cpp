// Template 20000: a child dialog of 307 x 104 dialog units in the 8-point dialog font,
// its controls in tab order. Each label's box holds its text on one line with room to
// spare (the Win32 and GTK window tests measure it at the font), and no two boxes overlap.
#include "config/dialog_template.h"

#include <string_view>

#include "platform/resources.h"
#include "platform/ui/dialog_template.h"

namespace {

using platform::ui::ControlClass;
using platform::ui::ControlTemplate;
using platform::ui::kNoId;

constexpr uint32_t kEditStyle =
    platform::ui::kStyleBorder | platform::ui::kStyleTabStop | platform::ui::kStyleAutoHScroll;
constexpr uint32_t kPushButtonStyle = platform::ui::kStylePushButton | platform::ui::kStyleTabStop;
constexpr uint32_t kComboStyle =
    platform::ui::kStyleDropDown | platform::ui::kStyleVScroll | platform::ui::kStyleTabStop;
constexpr uint32_t kCheckBoxStyle = platform::ui::kStyleAutoCheckBox | platform::ui::kStyleTabStop;

constexpr std::string_view kCardFamilies[] = {"Vector", "PCAN"};
constexpr std::string_view kInitialCardTypes[] = {"CANCaseXL", "CANCardXL"};

constexpr ControlTemplate kControls[] = {
    {kNoId, ControlClass::Static, "Select CSV file", 7, 23, 56, 9, 0},
    {IDC_CSV_FILE_PATH, ControlClass::Edit, "", 66, 20, 209, 12, kEditStyle},
    {IDC_BROWSE_CSV_FILE, ControlClass::Button, "...", 279, 20, 21, 12, kPushButtonStyle},
    {kNoId, ControlClass::Static, "CAN 1 Frequency", 16, 55, 68, 8, 0},
    {kNoId, ControlClass::Static, "CAN 2 Frequency", 16, 71, 68, 8, 0},
    {IDC_CH1_BIT_RATE, ControlClass::Edit, "", 88, 53, 80, 12, kEditStyle},
    {IDC_CH2_BIT_RATE, ControlClass::Edit, "", 88, 70, 80, 12, kEditStyle},
    {kNoId, ControlClass::Static, "Baud", 172, 55, 20, 9, 0},
    {kNoId, ControlClass::Static, "Select Card", 16, 38, 68, 9, 0},
    {IDC_CARD_FAMILY, ControlClass::ComboBox, "", 88, 36, 80, 43, kComboStyle, kCardFamilies},
    {kNoId, ControlClass::Static, "Baud", 172, 71, 20, 9, 0},
    {IDC_CARD_TYPE, ControlClass::ComboBox, "", 195, 36, 80, 37, kComboStyle, kInitialCardTypes},
    {IDC_CH1_BUS, ControlClass::ComboBox, "", 195, 53, 80, 50, kComboStyle},
    {IDC_CH2_BUS, ControlClass::ComboBox, "", 195, 70, 80, 51, kComboStyle},
    {kNoId, ControlClass::Static, "Time Out is msec", 16, 88, 68, 9, 0},
    {IDC_TIME_OUT, ControlClass::Edit, "", 88, 86, 80, 12, kEditStyle},
    {kNoId, ControlClass::Static, "Startup Msg", 7, 8, 56, 9, 0},
    {IDC_STARTUP_FILE_PATH, ControlClass::Edit, "", 66, 4, 209, 12, kEditStyle},
    {IDC_BROWSE_STARTUP_FILE, ControlClass::Button, "...", 279, 4, 21, 12, kPushButtonStyle},
    {IDC_LAP_TRIGGER, ControlClass::Button, "Lap Trigger", 172, 87, 54, 10, kCheckBoxStyle},
    {IDC_LAP_TRIGGER_ID, ControlClass::Edit, "", 228, 86, 47, 12, kEditStyle},
};

constexpr platform::ui::DialogTemplate kCanDialogTemplate = {
    platform::ui::kTemplateVersion,
    platform::ui::kTemplateSignature,
    platform::ui::kDialogChild | platform::ui::kDialogSysMenu | platform::ui::kDialogSetFont |
        platform::ui::kDialogFixedSys,
    307,
    104,
    "MS Shell Dlg",
    8,
    400,
    kControls,
    IDD_CAN_IN_PLACE_DIALOG,
};

}  // namespace

void RegisterCanDialogTemplate() {
    static const bool bRegistered = [] {
        platform::registerResource(platform::ResourceType::DialogTemplate, IDD_CAN_IN_PLACE_DIALOG,
                                   &kCanDialogTemplate);
        return true;
    }();
    (void)bRegistered;
}
