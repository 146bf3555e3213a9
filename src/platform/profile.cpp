// The profile's INI grammar, written once for every platform:
//
//   ; a comment line, kept as it stands
//   [Section]
//   Key=Value
//
// Section and key names match without regard to case, as Windows profiles do; blanks
// around names and values are not part of them. A write changes one line (or adds one, or
// a section) and keeps every other byte of the file.
#include "platform/profile.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/profile_storage.h"

namespace platform {

namespace {

struct Line {
    std::string text;
    std::string ending;  // "\n", "\r\n"; for the last line also "\r" or empty
};

std::vector<Line> splitLines(const std::string& content) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < content.size()) {
        const size_t newline = content.find('\n', start);
        if (newline == std::string::npos) {
            // A lone carriage return at the very end ends the last line: it is what makes
            // the line end in "\r\n" once a line is added after it, and a value must read
            // the same before and after.
            std::string text = content.substr(start);
            const bool lastReturn = !text.empty() && text.back() == '\r';
            if (lastReturn) {
                text.pop_back();
            }
            lines.push_back({std::move(text), lastReturn ? "\r" : ""});
            break;
        }
        const bool crlf = newline > start && content[newline - 1] == '\r';
        const size_t textEnd = crlf ? newline - 1 : newline;
        lines.push_back({content.substr(start, textEnd - start), crlf ? "\r\n" : "\n"});
        start = newline + 1;
    }
    return lines;
}

std::string joinLines(const std::vector<Line>& lines) {
    std::string content;
    for (const Line& line : lines) {
        content += line.text;
        content += line.ending;
    }
    return content;
}

std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string_view> sectionName(std::string_view line) {
    const std::string_view text = trim(line);
    if (text.empty() || text.front() != '[') {
        return std::nullopt;
    }
    return trim(text.substr(1, text.find(']') - 1));
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyValue> keyValue(std::string_view line) {
    const std::string_view text = trim(line);
    const size_t equals = text.find('=');
    if (text.empty() || text.front() == ';' || equals == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyValue{trim(text.substr(0, equals)), trim(text.substr(equals + 1))};
}

// Where `key` of `section` stands in the file, or where it would go.
struct Location {
    std::optional<size_t> sectionLine;
    std::optional<size_t> keyLine;
    // The section's last key (or its header): a new key goes after it, so blank lines and
    // comments that lead into the next section stay with that section.
    size_t lastKeyLine = 0;
};

Location locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Location where;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines[i].text)) {
            if (where.sectionLine) {
                break;  // the first section of that name is the one that counts
            }
            if (equalsIgnoringCase(*name, section)) {
                where.sectionLine = i;
                where.lastKeyLine = i;
            }
            continue;
        }
        const auto entry = where.sectionLine ? keyValue(lines[i].text) : std::nullopt;
        if (!entry) {
            continue;
        }
        where.lastKeyLine = i;
        if (equalsIgnoringCase(entry->key, key)) {
            where.keyLine = i;
            break;
        }
    }
    return where;
}

bool holdsAny(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

// A name or value that would break a line, or change which section or key a line is,
// never reaches the file.
bool writable(std::string_view section, std::string_view key, std::string_view value) {
    using namespace std::string_view_literals;
    const std::string_view lineBreaks = "\r\n\0"sv;
    if (section.empty() || key.empty() || holdsAny(section, lineBreaks) ||
        holdsAny(key, lineBreaks) || holdsAny(value, lineBreaks)) {
        return false;
    }
    return !holdsAny(section, "]") && !holdsAny(key, "=") && key.front() != '[' &&
           key.front() != ';';
}

std::string newlineOf(const std::vector<Line>& lines) {
    return !lines.empty() && lines.front().ending == "\r\n" ? "\r\n" : "\n";
}

void setValue(std::vector<Line>& lines, std::string_view section, std::string_view key,
              std::string_view value) {
    const std::string entry = std::string(key) + "=" + std::string(value);
    const std::string newline = newlineOf(lines);
    const Location where = locate(lines, section, key);
    if (where.keyLine) {
        lines[*where.keyLine].text = entry;
        return;
    }
    size_t insertAt = lines.size();
    if (where.sectionLine) {
        insertAt = where.lastKeyLine + 1;
    }
    if (insertAt > 0) {
        std::string& before = lines[insertAt - 1].ending;
        if (before.empty()) {
            before = newline;
        } else if (before == "\r") {
            before = "\r\n";
        }
    }
    std::vector<Line> added;
    if (!where.sectionLine) {
        added.push_back({"[" + std::string(section) + "]", newline});
    }
    added.push_back({entry, newline});
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());
}

}  // namespace

std::string getProfileString(const std::string& section, const std::string& key,
                             size_t bufferSize) {
    const std::string_view sectionText = trim(section);
    const std::string_view keyText = trim(key);
    if (bufferSize == 0 || sectionText.empty() || keyText.empty()) {
        return {};
    }
    const std::string path = profilePath();
    if (path.empty()) {
        return os::readSystemProfile(std::string(sectionText), std::string(keyText), bufferSize);
    }
    std::string content;
    if (os::readWholeFile(path, content) != os::ReadStatus::Read) {
        return {};
    }
    const std::vector<Line> lines = splitLines(content);
    const Location where = locate(lines, sectionText, keyText);
    if (!where.keyLine) {
        return {};
    }
    const std::string_view value = keyValue(lines[*where.keyLine].text)->value;
    return std::string(value.substr(0, bufferSize - 1));
}

bool writeProfileString(const std::string& section, const std::string& key,
                        const std::string& value) {
    const std::string_view sectionText = trim(section);
    const std::string_view keyText = trim(key);
    if (!writable(sectionText, keyText, value)) {
        return false;
    }
    const std::string path = profilePath();
    if (path.empty()) {
        return os::writeSystemProfile(std::string(sectionText), std::string(keyText), value);
    }
    return os::updateFileAtomically(path, [&](const std::string& current) {
        std::vector<Line> lines = splitLines(current);
        setValue(lines, sectionText, keyText, value);
        return std::optional<std::string>(joinLines(lines));
    });
}

}  // namespace platform
