// Chooses, at build time, between the GTK settings window and a clear refusal.
#include "plugin_host/config_gui_launcher.h"

#include <cstdio>

#include "commands/commands.h"
#include "plugin_host/plugin_loader.h"

#if CDS_HOST_CONFIG_GUI
#include "plugin_host/config_gui.h"
#endif

namespace host {

int launchConfigGui(const std::optional<std::string>& pluginPath) {
#if CDS_HOST_CONFIG_GUI
    return RunConfigGui(pluginPath.value_or(defaultPluginPath()));
#else
    (void)pluginPath;
    std::fputs(
        "cds-host config gui: this cds-host was built without the GTK settings window.\n"
        "Install libgtk-3-dev, configure with -DCDS_BUILD_GTK=ON and rebuild, or use\n"
        "'cds-host config show' and 'cds-host config set KEY VALUE'.\n",
        stderr);
    return kExitFailure;
#endif
}

}  // namespace host
