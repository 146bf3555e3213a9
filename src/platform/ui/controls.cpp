// Control objects: state changes are reported to the owning dialog, which mirrors them in
// its view and routes the notifications to its handlers.
#include "platform/ui/controls.h"

#include <algorithm>

namespace platform::ui {

Control::Control(ControlOwner& owner, const ControlTemplate& layout, size_t index)
    : m_text(layout.text), m_owner(owner), m_layout(layout), m_index(index) {}

void Control::setText(const std::string& text) {
    m_text = text;
    changed();
}

void Control::enable(bool enabled) {
    m_enabled = enabled;
    changed();
}

ControlState Control::state() const {
    ControlState shown;
    shown.text = m_text;
    shown.enabled = m_enabled;
    return shown;
}

void Edit::setText(const std::string& text) {
    m_text = text;
    m_selectionStart = m_selectionEnd = m_text.size();
    changed();
    notify(Notification::TextChange);
}

void Edit::setSelection(size_t start, size_t end) {
    m_selectionStart = std::min(start, m_text.size());
    m_selectionEnd = std::clamp(end, m_selectionStart, m_text.size());
}

void Edit::replaceSelection(const std::string& inserted) {
    m_text.replace(m_selectionStart, m_selectionEnd - m_selectionStart, inserted);
    m_selectionStart = m_selectionEnd = m_selectionStart + inserted.size();
    changed();
    notify(Notification::TextChange);
}

void Button::click() {
    notify(Notification::Clicked);
}

void CheckBox::setCheck(bool checked) {
    m_checked = checked;
    changed();
}

void CheckBox::click() {
    setCheck(!m_checked);
    Button::click();
}

ControlState CheckBox::state() const {
    ControlState shown = Control::state();
    shown.checked = m_checked;
    return shown;
}

ComboBox::ComboBox(ControlOwner& owner, const ControlTemplate& layout, size_t index)
    : Control(owner, layout, index), m_items(layout.items.begin(), layout.items.end()) {
    m_text.clear();
}

void ComboBox::resetContent() {
    m_items.clear();
    m_selection = -1;
    syncText();
}

int ComboBox::addString(const std::string& item) {
    m_items.push_back(item);
    changed();
    return count() - 1;
}

bool ComboBox::setCurSel(int position) {
    const bool valid = position >= 0 && position < count();
    m_selection = valid ? position : -1;
    syncText();
    return valid;
}

std::optional<std::string> ComboBox::selectedText() const {
    if (m_selection < 0) {
        return std::nullopt;
    }
    return m_items[static_cast<size_t>(m_selection)];
}

int ComboBox::findStringExact(const std::string& item) const {
    const auto found = std::find(m_items.begin(), m_items.end(), item);
    return found == m_items.end() ? -1 : static_cast<int>(found - m_items.begin());
}

void ComboBox::selectByUser(int position) {
    setCurSel(position);
    notify(Notification::SelectionChange);
}

void ComboBox::setText(const std::string& text) {
    setCurSel(findStringExact(text));
}

void ComboBox::syncText() {
    m_text = selectedText().value_or(std::string());
    changed();
}

ControlState ComboBox::state() const {
    ControlState shown = Control::state();
    shown.items = m_items;
    shown.selection = m_selection;
    return shown;
}

}  // namespace platform::ui
