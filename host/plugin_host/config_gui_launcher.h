// `cds-host config gui`: the settings dialog in a real window, when this build has one.
#pragma once

#include <optional>
#include <string>

namespace host {

// Exit status of the dialog run, or a failure with a message when built without GTK.
int launchConfigGui(const std::optional<std::string>& pluginPath);

}  // namespace host
