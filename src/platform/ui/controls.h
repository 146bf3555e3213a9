// Control objects of a dialog window: what each control holds (text, list items, selection,
// check state, enabled state) and the notifications it raises, as the window's controls do.
// A control changed by code raises the same notification as one changed by the user where
// the native control does (an edit's text change), and none where it does not (a combo
// box's programmatic selection, a check box's programmatic check).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/view.h"

namespace platform::ui {

enum class Notification { Clicked, SelectionChange, TextChange };

class Control;

// The dialog a control belongs to: told about notifications and about every visible change.
class ControlOwner {
  public:
    virtual void controlNotified(int id, Notification code) = 0;
    virtual void controlChanged(const Control& control) = 0;

  protected:
    ~ControlOwner() = default;
};

class Control {
  public:
    Control(ControlOwner& owner, const ControlTemplate& layout, size_t index);
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    int id() const { return m_layout.id; }
    ControlClass controlClass() const { return m_layout.controlClass; }
    const ControlTemplate& layout() const { return m_layout; }
    // Position in the template.
    size_t index() const { return m_index; }

    const std::string& text() const { return m_text; }
    virtual void setText(const std::string& text);
    bool isEnabled() const { return m_enabled; }
    void enable(bool enabled);

    virtual ControlState state() const;

  protected:
    void changed() { m_owner.controlChanged(*this); }
    void notify(Notification code) { m_owner.controlNotified(id(), code); }

    std::string m_text;

  private:
    ControlOwner& m_owner;
    const ControlTemplate& m_layout;
    size_t m_index;
    bool m_enabled = true;
};

class Edit : public Control {
  public:
    using Control::Control;

    // Replaces the whole text, leaves the caret at its end and raises TextChange.
    void setText(const std::string& text) override;

    // The selection [start, end); empty at the caret. Clamped to the text.
    void setSelection(size_t start, size_t end);
    void setCaret(size_t position) { setSelection(position, position); }
    size_t selectionStart() const { return m_selectionStart; }
    size_t selectionEnd() const { return m_selectionEnd; }

    // Typing or pasting: `inserted` replaces the selection, the caret follows it, and one
    // TextChange is raised.
    void replaceSelection(const std::string& inserted);

  private:
    size_t m_selectionStart = 0;
    size_t m_selectionEnd = 0;
};

class Button : public Control {
  public:
    using Control::Control;
    // A click: raises Clicked (after toggling, for a check box).
    virtual void click();
};

class CheckBox : public Button {
  public:
    using Button::Button;

    bool isChecked() const { return m_checked; }
    // No notification, as for the native control.
    void setCheck(bool checked);
    void click() override;

    ControlState state() const override;

  private:
    bool m_checked = false;
};

class ComboBox : public Control {
  public:
    ComboBox(ControlOwner& owner, const ControlTemplate& layout, size_t index);

    void resetContent();
    // Appends and returns the new entry's position.
    int addString(const std::string& item);
    int count() const { return static_cast<int>(m_items.size()); }
    const std::vector<std::string>& items() const { return m_items; }

    // -1 when nothing is selected.
    int curSel() const { return m_selection; }
    // Selects `position`; a position outside the list clears the selection and returns
    // false. No notification.
    bool setCurSel(int position);
    // The text of the selected entry, if one is selected.
    std::optional<std::string> selectedText() const;
    // The first entry equal to `item` (case-sensitive), or -1.
    int findStringExact(const std::string& item) const;

    // The user picks an entry: selects it and raises SelectionChange.
    void selectByUser(int position);

    // The shown text follows the selection; it cannot be set apart from it.
    void setText(const std::string& text) override;
    ControlState state() const override;

  private:
    void syncText();

    std::vector<std::string> m_items;
    int m_selection = -1;
};

}  // namespace platform::ui
