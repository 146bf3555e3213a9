// `cds-host config`: shows and edits the data source's eleven settings in the per-user
// profile, and opens the settings dialog in a window.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli_args.h"
#include "commands.h"
#include "platform/profile.h"

namespace host {
namespace {

constexpr const char* kSection = "CANDataSource";

enum class ValueKind { Path, Integer, Flag, CanId };

struct Setting {
    const char* key;
    ValueKind kind;
};

constexpr std::array<Setting, 11> kSettings{{
    {"CSV File Path", ValueKind::Path},
    {"CAN MSG CSV File", ValueKind::Path},
    {"CAN 1 Frequency", ValueKind::Integer},
    {"CAN 2 Frequency", ValueKind::Integer},
    {"Time Out Interval", ValueKind::Integer},
    {"CAN Ch1 Sel", ValueKind::Integer},
    {"CAN Ch2 Sel", ValueKind::Integer},
    {"Card Sel", ValueKind::Integer},
    {"Lib Sel", ValueKind::Integer},
    {"Lap Trigger", ValueKind::Flag},
    {"Lap Trigger ID", ValueKind::CanId},
}};

constexpr const char* kHelp =
    "usage: cds-host config show\n"
    "       cds-host config set KEY VALUE\n"
    "       cds-host config gui [--plugin PATH]\n"
    "\n"
    "The data source's settings, section \"CANDataSource\" of the per-user profile\n"
    "($CDS_PROFILE, else $XDG_CONFIG_HOME/cds/profile.ini, else\n"
    "~/.config/cds/profile.ini). Keys (quote them, they hold blanks):\n"
    "  \"CSV File Path\", \"CAN MSG CSV File\"      file paths (stored absolute)\n"
    "  \"CAN 1 Frequency\", \"CAN 2 Frequency\"     bit/s\n"
    "  \"Time Out Interval\"                      no-data time-out, ms (at least 1000)\n"
    "  \"CAN Ch1 Sel\", \"CAN Ch2 Sel\"             bus index of the parameter file, -1 none\n"
    "  \"Card Sel\"                               0 Vector, 1 PCAN\n"
    "  \"Lib Sel\"                                Vector: 0 CANcaseXL, 1 CANcardXL;\n"
    "                                           PCAN: 0 USB, 1 PC card, 2 PCI Express\n"
    "  \"Lap Trigger\"                            0 or 1\n"
    "  \"Lap Trigger ID\"                         decimal, or 0x followed by hex digits\n";

bool isInteger(const std::string& text) {
    const size_t start = (!text.empty() && text[0] == '-') ? 1 : 0;
    return text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos;
}

bool isCanId(const std::string& text) {
    if (text.size() > 2 && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)) {
        return text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
    }
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string validKeys() {
    std::string list;
    for (const Setting& s : kSettings) {
        list += std::string("\n  \"") + s.key + "\"";
    }
    return list;
}

// The value to store, or a UsageError saying what the key takes.
std::string checkedValue(const Setting& setting, const std::string& value) {
    switch (setting.kind) {
        case ValueKind::Path:
            return value.empty() ? value : std::filesystem::absolute(value).string();
        case ValueKind::Integer:
            if (!isInteger(value)) {
                throw UsageError(std::string("\"") + setting.key + "\" takes a whole number");
            }
            return value;
        case ValueKind::Flag:
            if (value != "0" && value != "1") {
                throw UsageError(std::string("\"") + setting.key + "\" takes 0 or 1");
            }
            return value;
        case ValueKind::CanId:
            if (!value.empty() && !isCanId(value)) {
                throw UsageError(std::string("\"") + setting.key +
                                 "\" takes a decimal or 0x-prefixed hexadecimal CAN identifier");
            }
            return value;
    }
    return value;
}

int showSettings() {
    std::printf("profile: %s\n[%s]\n", platform::profilePath().c_str(), kSection);
    for (const Setting& s : kSettings) {
        const std::string value = platform::getProfileString(kSection, s.key);
        std::printf("  %-18s = %s\n", s.key, value.empty() ? "(not set)" : value.c_str());
    }
    return kExitOk;
}

int setSetting(const std::string& key, const std::string& value) {
    for (const Setting& s : kSettings) {
        if (key == s.key) {
            const std::string stored = checkedValue(s, value);
            if (!platform::writeProfileString(kSection, key, stored)) {
                std::fprintf(stderr, "cds-host config: cannot write \"%s\" to %s\n", key.c_str(),
                             platform::profilePath().c_str());
                return kExitFailure;
            }
            std::printf("%s = %s\n", key.c_str(), stored.c_str());
            return kExitOk;
        }
    }
    throw UsageError("unknown key \"" + key + "\"; the valid keys are:" + validKeys());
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
