// Allowed values of the settings, as the data source reads them: numbers with atoi (so a
// value beyond 32 bits would saturate into another one), the time-out from 1000 ms, bit
// rates a CAN adapter can run, the card type of the chosen family, and a lap-trigger
// identifier that names one 32-bit CAN identifier.
#include "plugin_host/setting_values.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "commands/cli_args.h"

namespace host {
namespace {

enum class ValueKind { Path, Integer, CanId };

struct Setting {
    const char* key;
    ValueKind kind;
    int64_t lowest;
    int64_t highest;
    const char* allowed;  // shown when a value is refused
};

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kHighestBitRate = 1000000;

constexpr std::array<Setting, 11> kSettings{{
    {"CSV File Path", ValueKind::Path, 0, 0, "a file path"},
    {"CAN MSG CSV File", ValueKind::Path, 0, 0, "a file path"},
    {"CAN 1 Frequency", ValueKind::Integer, 1, kHighestBitRate, "a bit rate from 1 to 1000000"},
    {"CAN 2 Frequency", ValueKind::Integer, 1, kHighestBitRate, "a bit rate from 1 to 1000000"},
    {"Time Out Interval", ValueKind::Integer, 1000, kInt32Max,
     "a time-out in ms from 1000 to 2147483647"},
    {"CAN Ch1 Sel", ValueKind::Integer, -1, kInt32Max, "a bus index from 0, or -1 for none"},
    {"CAN Ch2 Sel", ValueKind::Integer, -1, kInt32Max, "a bus index from 0, or -1 for none"},
    {"Card Sel", ValueKind::Integer, 0, 1, "0 (Vector) or 1 (PCAN)"},
    {"Lib Sel", ValueKind::Integer, 0, 2,
     "0, 1 or 2 (Vector: CANcaseXL, CANcardXL; PCAN: USB, PC card, PCI Express)"},
    {"Lap Trigger", ValueKind::Integer, 0, 1, "0 or 1"},
    {"Lap Trigger ID", ValueKind::CanId, 0, kInt32Max,
     "empty, a decimal identifier up to 2147483647, or 0x and 1 to 8 hexadecimal digits"},
}};

constexpr size_t kMaxHexDigits = 8;

// A decimal whole number within [lowest, highest]; leading zeros are allowed, as the
// data source's atoi reads them.
bool isIntegerWithin(const std::string& text, int64_t lowest, int64_t highest) {
    const size_t start = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (text.size() == start || text.find_first_not_of("0123456789", start) != std::string::npos) {
        return false;
    }
    const size_t firstDigit = text.find_first_not_of('0', start);
    // More than ten significant digits is beyond every range here.
    if (firstDigit != std::string::npos && text.size() - firstDigit > 10) {
        return false;
    }
    const int64_t value = std::stoll(text);
    return value >= lowest && value <= highest;
}

bool isCanId(const std::string& text, int64_t highestDecimal) {
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
        const size_t digits = text.size() - 2;
        return digits >= 1 && digits <= kMaxHexDigits &&
               text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
    }
    return text.rfind('-', 0) != 0 && isIntegerWithin(text, 0, highestDecimal);
}

const Setting* findSetting(const std::string& key) {
    for (const Setting& setting : kSettings) {
        if (key == setting.key) {
            return &setting;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> settingKeys() {
    std::vector<std::string> keys;
    for (const Setting& setting : kSettings) {
        keys.emplace_back(setting.key);
    }
    return keys;
}

bool isSettingKey(const std::string& key) {
    return findSetting(key) != nullptr;
}

std::string checkedSettingValue(const std::string& key, const std::string& value) {
    const Setting* setting = findSetting(key);
    if (setting == nullptr) {
        throw UsageError("unknown key \"" + key + "\"");
    }
    bool valid = true;
    switch (setting->kind) {
        case ValueKind::Path:
            return value.empty() ? value : std::filesystem::absolute(value).string();
        case ValueKind::Integer:
            valid = isIntegerWithin(value, setting->lowest, setting->highest);
            break;
        case ValueKind::CanId:
            valid = value.empty() || isCanId(value, setting->highest);
            break;
    }
    if (!valid) {
        throw UsageError("\"" + key + "\" takes " + setting->allowed + ", not \"" + value + "\"");
    }
    return value;
}

}  // namespace host
