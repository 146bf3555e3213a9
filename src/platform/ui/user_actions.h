// Acting on a dialog as a user would. Only an enabled control of the right kind responds,
// and each action raises the notification the native control raises for it. Each returns
// false when the control is missing, disabled or of another kind, or the entry is not in
// the list.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/dialog.h"

namespace platform::ui {

// Clicking into an edit box: the caret moves to `position` (at most the text's end).
bool placeCaret(Dialog& dialog, int id, size_t position);
// Selecting all of an edit box's text, so that what is typed next replaces it.
bool selectAll(Dialog& dialog, int id);
// One keystroke: the character replaces the selection, or goes in at the caret.
bool typeChar(Dialog& dialog, int id, char character);
// One keystroke per character, each with its own notification.
bool typeText(Dialog& dialog, int id, const std::string& text);
// The whole text arrives at once, with one notification.
bool paste(Dialog& dialog, int id, const std::string& text);
// Picking the first entry with this text from a combo box's list.
bool selectEntry(Dialog& dialog, int id, const std::string& itemText);
// A button click; a check box toggles first.
bool click(Dialog& dialog, int id);

}  // namespace platform::ui
