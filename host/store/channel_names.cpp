// Channel lookup by typed name.
#include "store/channel_names.h"

#include <algorithm>
#include <cctype>

namespace host {
namespace {

std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::optional<size_t> findChannel(const std::vector<NamedChannel>& channels,
                                  const std::string& typed) {
    const auto first = [&](auto&& matches) -> std::optional<size_t> {
        for (size_t i = 0; i < channels.size(); ++i) {
            if (matches(channels[i])) {
                return i;
            }
        }
        return std::nullopt;
    };
    const std::string folded = lower(typed);
    if (auto found = first([&](const NamedChannel& c) { return c.name == typed; })) {
        return found;
    }
    if (auto found = first([&](const NamedChannel& c) { return c.identifier == typed; })) {
        return found;
    }
    return first([&](const NamedChannel& c) {
        return lower(c.name) == folded || lower(c.identifier) == folded;
    });
}

std::vector<std::string> nearestNames(const std::vector<NamedChannel>& channels,
                                      const std::string& typed, size_t count) {
    const std::string folded = lower(typed);
    std::vector<std::pair<size_t, std::string>> scored;
    for (const NamedChannel& c : channels) {
        for (const std::string* text : {&c.name, &c.identifier}) {
            if (!text->empty()) {
                scored.emplace_back(editDistance(folded, lower(*text)), *text);
            }
        }
    }
    std::sort(scored.begin(), scored.end());
    std::vector<std::string> names;
    for (const auto& [distance, name] : scored) {
        if (names.size() == count) {
            break;
        }
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace host
