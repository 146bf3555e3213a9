// `cds-host config`: shows and edits the data source's eleven settings in the per-user
// profile, and opens the settings dialog in a window.
#include <cstdio>
#include <string>

#include "commands/cli_args.h"
#include "commands/commands.h"
#include "platform/profile.h"
#include "plugin_host/setting_values.h"

namespace host {
namespace {

constexpr const char* kSection = "CANDataSource";

constexpr const char* kHelp =
    "usage: cds-host config show\n"
    "       cds-host config set KEY VALUE\n"
    "       cds-host config gui [--plugin PATH]\n"
    "\n"
    "The data source's settings, section \"CANDataSource\" of the per-user profile\n"
    "($CDS_PROFILE, else $XDG_CONFIG_HOME/cds/profile.ini, else\n"
    "~/.config/cds/profile.ini). Keys (quote them, they hold blanks):\n"
    "  \"CSV File Path\", \"CAN MSG CSV File\"      file paths (stored absolute)\n"
    "  \"CAN 1 Frequency\", \"CAN 2 Frequency\"     bit/s, 1 to 1000000\n"
    "  \"Time Out Interval\"                      no-data time-out, ms (at least 1000)\n"
    "  \"CAN Ch1 Sel\", \"CAN Ch2 Sel\"             bus index of the parameter file, -1 none\n"
    "  \"Card Sel\"                               0 Vector, 1 PCAN\n"
    "  \"Lib Sel\"                                Vector: 0 CANcaseXL, 1 CANcardXL;\n"
    "                                           PCAN: 0 USB, 1 PC card, 2 PCI Express\n"
    "  \"Lap Trigger\"                            0 or 1\n"
    "  \"Lap Trigger ID\"                         decimal, or 0x followed by 1 to 8 hex digits\n";

std::string validKeys() {
    std::string list;
    for (const std::string& key : settingKeys()) {
        list += "\n  \"" + key + "\"";
    }
    return list;
}

int showSettings() {
    std::printf("profile: %s\n[%s]\n", platform::profilePath().c_str(), kSection);
    for (const std::string& key : settingKeys()) {
        const std::string value = platform::getProfileString(kSection, key);
        std::printf("  %-18s = %s\n", key.c_str(), value.empty() ? "(not set)" : value.c_str());
    }
    return kExitOk;
}

int setSetting(const std::string& key, const std::string& value) {
    if (!isSettingKey(key)) {
        throw UsageError("unknown key \"" + key + "\"; the valid keys are:" + validKeys());
    }
    const std::string stored = checkedSettingValue(key, value);
    if (!platform::writeProfileString(kSection, key, stored)) {
        std::fprintf(stderr, "cds-host config: cannot write \"%s\" to %s\n", key.c_str(),
                     platform::profilePath().c_str());
        return kExitFailure;
    }
    std::printf("%s = %s\n", key.c_str(), stored.c_str());
    return kExitOk;
}

}  // namespace

int runConfig(const std::vector<std::string>& args, const ConfigGuiLauncher& launchGui) {
    const CliArgs cli(args, {"--plugin"}, {});
    const std::vector<std::string>& words = cli.positional();
    if (cli.wantsHelp()) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (words.size() == 1 && words[0] == "show") {
        return showSettings();
    }
    if (words.size() == 3 && words[0] == "set") {
        return setSetting(words[1], words[2]);
    }
    if (words.size() == 1 && words[0] == "gui") {
        return launchGui(cli.value("--plugin"));
    }
    throw UsageError("expected 'show', 'set KEY VALUE' or 'gui'");
}

}  // namespace host
