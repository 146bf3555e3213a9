// `cds-host config gui`: the plug-in's settings dialog in a real GTK window.
#pragma once

#include <string>

namespace host {

// Loads the plug-in at `pluginPath`, creates a data source, and shows its settings dialog
// inside a window with OK and Cancel. OK runs the dialog's OK command (the settings are
// saved); Cancel or closing the window leaves the profile as the dialog's own handlers
// left it. The data source is released when the window closes. Returns the process exit
// status: a failure, with a message, when there is no display or no dialog.
int RunConfigGui(const std::string& pluginPath);

}  // namespace host
