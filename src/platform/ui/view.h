// The contract between a dialog and a view that shows it in a real window. Views live in a
// module of their own (CANDataSourceGtk), loaded on demand, so everything here is plain
// data and abstract interfaces: a view never links against the dialog framework.
// Controls are addressed by their position in the template, which is unique (labels all
// share kNoId).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog_template.h"

namespace platform::ui {

// What a user would see of one control.
struct ControlState {
    std::string text;
    std::vector<std::string> items;
    int selection = -1;
    bool checked = false;
    bool enabled = true;
};

// File-open dialog options.
enum FileOpenFlags : uint32_t {
    kFileMustExist = 1u << 0,
    kHideReadOnly = 1u << 1,
};

struct FileOpenRequest {
    std::string title;
    // Pairs of "description|patterns", each ended by '|', the list ended by one more '|'
    // ("CSV Files (*.csv)|*.csv||"); patterns are separated by ';'.
    std::string filter;
    uint32_t flags = 0;
    std::string defaultExtension;
};

// Shows a message box with an OK button and returns once the user has dismissed it.
class MessageSink {
  public:
    virtual void showMessage(const std::string& text) = 0;

  protected:
    ~MessageSink() = default;
};

// Asks the user for a file to open: the chosen full path, or nothing when cancelled.
class FileOpenSink {
  public:
    virtual std::optional<std::string> chooseFileToOpen(const FileOpenRequest& request) = 0;

  protected:
    ~FileOpenSink() = default;
};

// What a view reports of the user's actions. Calls arrive on the thread that runs the
// dialog; the dialog may update the view from inside them.
class ViewEvents {
  public:
    virtual void userEditedText(size_t controlIndex, const std::string& text) = 0;
    virtual void userSelected(size_t controlIndex, int itemIndex) = 0;
    // `checked` is the new state of a check box; push buttons ignore it.
    virtual void userClicked(size_t controlIndex, bool checked) = 0;
    // The window went away with its parent; the view must not be used again.
    virtual void viewDestroyed() = 0;

  protected:
    ~ViewEvents() = default;
};

class DialogView : public MessageSink, public FileOpenSink {
  public:
    virtual ~DialogView() = default;
    // Shows the state the dialog now holds for one control.
    virtual void update(size_t controlIndex, const ControlState& state) = 0;
};

// The view module's one export. Returns null when `parent` cannot hold a view.
using CreateDialogViewFn = DialogView* (*)(void* parent, const DialogTemplate* dialogTemplate,
                                           ViewEvents* events);
constexpr const char* kViewModuleName = "CANDataSourceGtk.dll";
constexpr const char* kCreateDialogViewSymbol = "cdsCreateDialogView";

}  // namespace platform::ui
