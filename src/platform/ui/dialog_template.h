// Dialog templates: the layout a dialog window is built from, as a module stores it among
// its resources (found with platform::findResource, type DialogTemplate). Plain constant
// data, so a template lives in static storage without any start-up code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform::ui {

// The identifier of controls that no code addresses (labels).
constexpr int kNoId = -1;

enum class ControlClass : uint8_t { Static, Edit, Button, ComboBox };

// Control styles, as a template records them.
enum ControlStyle : uint32_t {
    kStyleBorder = 1u << 0,
    kStyleTabStop = 1u << 1,
    kStyleAutoHScroll = 1u << 2,
    kStylePushButton = 1u << 3,
    kStyleAutoCheckBox = 1u << 4,
    kStyleDropDown = 1u << 5,
    kStyleVScroll = 1u << 6,
};

// Dialog styles.
enum DialogStyle : uint32_t {
    kDialogChild = 1u << 0,
    kDialogSysMenu = 1u << 1,
    kDialogSetFont = 1u << 2,
    kDialogFixedSys = 1u << 3,
};

// Positions and sizes are dialog units: a quarter of the dialog font's average character
// width horizontally, an eighth of its height vertically.
struct ControlTemplate {
    int id;
    ControlClass controlClass;
    std::string_view text;
    int x;
    int y;
    int cx;
    int cy;
    uint32_t style;
    // The list a combo box starts with.
    std::span<const std::string_view> items = {};
};

// The marks of an extended template; a resource without them is not a dialog template.
constexpr uint16_t kTemplateVersion = 1;
constexpr uint16_t kTemplateSignature = 0xFFFF;

struct DialogTemplate {
    uint16_t version;
    uint16_t signature;
    uint32_t style;
    int cx;
    int cy;
    std::string_view fontName;
    int fontPointSize;
    int fontWeight;
    std::span<const ControlTemplate> controls;
    // The same dialog among the module's native resources (Windows: its DIALOGEX), 0 when
    // it has none there.
    uint32_t nativeResourceId = 0;
};

}  // namespace platform::ui
