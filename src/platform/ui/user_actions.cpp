// The user's actions on a headless dialog, for tests and for hosts without a display.
#include "platform/ui/user_actions.h"

namespace platform::ui {

namespace {

template <class T>
T* enabledControl(Dialog& dialog, int id) {
    T* found = dialog.controlAs<T>(id);
    return found != nullptr && found->isEnabled() ? found : nullptr;
}

}  // namespace

bool placeCaret(Dialog& dialog, int id, size_t position) {
    Edit* edit = enabledControl<Edit>(dialog, id);
    if (edit == nullptr) {
        return false;
    }
    edit->setCaret(position);
    return true;
}

bool selectAll(Dialog& dialog, int id) {
    Edit* edit = enabledControl<Edit>(dialog, id);
    if (edit == nullptr) {
        return false;
    }
    edit->setSelection(0, edit->text().size());
    return true;
}

bool typeChar(Dialog& dialog, int id, char character) {
    return paste(dialog, id, std::string(1, character));
}

bool typeText(Dialog& dialog, int id, const std::string& text) {
    for (const char character : text) {
        if (!typeChar(dialog, id, character)) {
            return false;
        }
    }
    return true;
}

bool paste(Dialog& dialog, int id, const std::string& text) {
    Edit* edit = enabledControl<Edit>(dialog, id);
    if (edit == nullptr) {
        return false;
    }
    edit->replaceSelection(text);
    return true;
}

bool selectEntry(Dialog& dialog, int id, const std::string& itemText) {
    ComboBox* combo = enabledControl<ComboBox>(dialog, id);
    const int position = combo != nullptr ? combo->findStringExact(itemText) : -1;
    if (position < 0) {
        return false;
    }
    combo->selectByUser(position);
    return true;
}

bool click(Dialog& dialog, int id) {
    Button* button = enabledControl<Button>(dialog, id);
    if (button == nullptr) {
        return false;
    }
    button->click();
    return true;
}

}  // namespace platform::ui
