// The real message box and file-open dialog, modal over the window that holds `near`.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/view.h"

namespace platform::ui::gtkview {

void runMessageBox(GtkWidget* near, const std::string& text);
std::optional<std::string> runFileOpenDialog(GtkWidget* near, const FileOpenRequest& request);

// The (description, patterns) pairs of a "description|patterns|...||" filter, patterns
// still ';'-separated.
std::vector<std::pair<std::string, std::string>> parseFileFilter(const std::string& filter);

}  // namespace platform::ui::gtkview
