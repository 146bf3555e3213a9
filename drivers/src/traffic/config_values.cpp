// Checked value readers of the configuration file.
#include "traffic/config_values.h"

#include <charconv>

#include "traffic/sim_config.h"

namespace cansim::config {
namespace {

bool isSeparator(char c) {
    return c == ',' || c == ' ' || c == '\t';
}

bool readHex(std::string_view text, uint64_t max, uint64_t& out) {
    if (text.empty() || text.size() > 16) {
        return false;
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size() || value > max) {
        return false;
    }
    out = value;
    return true;
}

}  // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string_view> splitList(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isSeparator(text[pos])) {
            ++pos;
        }
        const std::size_t start = pos;
        while (pos < text.size() && !isSeparator(text[pos])) {
            ++pos;
        }
        if (pos > start) {
            parts.push_back(text.substr(start, pos - start));
        }
    }
    return parts;
}

bool readDecimal(std::string_view text, uint64_t max, uint64_t& out) {
    // from_chars would also take a leading '-' for signed types only; digits only here.
    if (text.empty() || text.size() > 20 || text.front() < '0' || text.front() > '9') {
        return false;
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size() || value > max) {
        return false;
    }
    out = value;
    return true;
}

bool readNumber(std::string_view text, uint64_t max, uint64_t& out) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return readHex(text.substr(2), max, out);
    }
    return readDecimal(text, max, out);
}

bool isInterfaceName(std::string_view text) {
    if (text.empty() || text.size() > kMaxInterfaceName) {
        return false;
    }
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7F || c == '#' || c == '=') {
            return false;
        }
    }
    return true;
}

bool readIds(std::string_view text, std::size_t maxCount, std::vector<uint32_t>& out,
             std::string& what) {
    out.clear();
    for (const std::string_view part : splitList(text)) {
        uint64_t id = 0;
        if (part.size() <= 3 && readHex(part, 0x7FF, id)) {
            out.push_back(static_cast<uint32_t>(id));
        } else if (part.size() == 8 && readHex(part, 0x1FFFFFFF, id)) {
            out.push_back(static_cast<uint32_t>(id) | CANSIM_EXTENDED_ID);
        } else {
            what = "bad identifier '" + std::string(part) +
                   "' (3 hex digits up to 7FF, or 8 up to 1FFFFFFF)";
            return false;
        }
        if (out.size() > maxCount) {
            what = "more than " + std::to_string(maxCount) + " identifiers";
            return false;
        }
    }
    if (out.empty()) {
        what = "no identifiers";
        return false;
    }
    return true;
}

bool readBytes(std::string_view text, std::array<uint8_t, 8>& out) {
    if (text.empty() || text.size() % 2 != 0 || text.size() > 16) {
        return false;
    }
    out.fill(0);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        uint64_t byte = 0;
        if (!readHex(text.substr(i, 2), 0xFF, byte)) {
            return false;
        }
        out[i / 2] = static_cast<uint8_t>(byte);
    }
    return true;
}

bool readChannels(std::string_view text, std::vector<CansimChannel>& out, std::string& what) {
    out.clear();
    for (const std::string_view part : splitList(text)) {
        const std::size_t first = part.find(':');
        const std::size_t second =
            first == std::string_view::npos ? first : part.find(':', first + 1);
        uint64_t type = 0;
        uint64_t transceiver = 0;
        uint64_t mask = 0;
        if (second == std::string_view::npos || !readNumber(part.substr(0, first), 0xFF, type) ||
            !readNumber(part.substr(first + 1, second - first - 1), 0xFF, transceiver) ||
            !readNumber(part.substr(second + 1), 0xFFFFFFFF, mask)) {
            what = "bad channel '" + std::string(part) + "' (type:transceiver:mask)";
            return false;
        }
        if (out.size() == kMaxChannels) {
            what = "more than " + std::to_string(kMaxChannels) + " channels";
            return false;
        }
        out.push_back({static_cast<uint8_t>(type), static_cast<uint8_t>(transceiver),
                       static_cast<uint32_t>(mask)});
    }
    return true;
}

}  // namespace cansim::config
