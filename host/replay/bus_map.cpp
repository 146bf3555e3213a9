// Interfaces to buses by the identifiers their frames carry.
#include "replay/bus_map.h"

#include <algorithm>
#include <charconv>

namespace host {
namespace {

constexpr uint32_t kIdMask = 0x1FFFFFFFu;

std::optional<uint32_t> leadingIdentifier(const std::string& line) {
    const std::string first = line.substr(0, line.find(','));
    const bool hex = first.size() > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X');
    const char* begin = first.data() + (hex ? 2 : 0);
    const char* end = first.data() + first.size();
    while (end > begin && (end[-1] == '\r' || end[-1] == ' ')) {
        --end;
    }
    uint32_t id = 0;
    const auto [stop, ec] = std::from_chars(begin, end, id, hex ? 16 : 10);
    if (begin == end || ec != std::errc() || stop != end) {
        return std::nullopt;
    }
    return id & kIdMask;
}

// Frames of an interface by the bus whose identifiers they carry.
std::vector<uint64_t> framesByBus(const TraceSurvey& trace, size_t interfaceIndex,
                                  const BusIdentifiers& buses) {
    std::vector<uint64_t> frames(buses.size(), 0);
    for (const auto& [key, seen] : trace.messages) {
        if ((key >> 32) != interfaceIndex) {
            continue;
        }
        const uint32_t id = static_cast<uint32_t>(key) & kIdMask;
        for (size_t bus = 0; bus < buses.size(); ++bus) {
            frames[bus] += buses[bus].count(id) != 0 ? seen.count : 0;
        }
    }
    return frames;
}

std::optional<uint32_t> bestBus(const std::vector<uint64_t>& frames) {
    std::optional<uint32_t> best;
    for (size_t bus = 0; bus < frames.size(); ++bus) {
        if (frames[bus] != 0 && (!best || frames[bus] > frames[*best])) {
            best = static_cast<uint32_t>(bus);
        }
    }
    return best;
}

}  // namespace

BusIdentifiers busIdentifiersOfCsv(const std::string& csvText) {
    BusIdentifiers buses;
    size_t start = 0;
    while (start < csvText.size()) {
        size_t end = csvText.find('\n', start);
        end = end == std::string::npos ? csvText.size() : end;
        const std::string line = csvText.substr(start, end - start);
        start = end + 1;
        if (line.rfind("Bus,", 0) == 0 || line == "Bus" || line == "Bus\r") {
            buses.emplace_back();
        } else if (!buses.empty()) {
            if (const auto id = leadingIdentifier(line)) {
                buses.back().insert(*id);
            }
        }
    }
    return buses;
}

InterfaceMap mapInterfacesByIdentifiers(const TraceSurvey& trace, const BusIdentifiers& buses) {
    InterfaceMap map;
    for (size_t i = 0; i < trace.interfaces.size(); ++i) {
        if (const auto bus = bestBus(framesByBus(trace, i, buses))) {
            map.emplace_back(trace.interfaces[i], *bus);
        }
    }
    return map;
}

std::optional<uint32_t> busOf(const InterfaceMap& map, const std::string& interfaceName) {
    for (const auto& [name, bus] : map) {
        if (name == interfaceName) {
            return bus;
        }
    }
    return std::nullopt;
}

std::vector<UnfedInterface> unfedInterfaces(const TraceSurvey& trace, const BusIdentifiers& buses,
                                            const InterfaceMap& map) {
    std::vector<UnfedInterface> unfed;
    for (size_t i = 0; i < trace.interfaces.size(); ++i) {
        const auto bus = busOf(map, trace.interfaces[i]);
        if (bus && *bus < buses.size()) {
            continue;
        }
        UnfedInterface entry;
        entry.name = trace.interfaces[i];
        for (const auto& [key, seen] : trace.messages) {
            entry.frames += (key >> 32) == i ? seen.count : 0;
        }
        const std::vector<uint64_t> byBus = framesByBus(trace, i, buses);
        for (const uint64_t frames : byBus) {
            entry.decodable = std::max(entry.decodable, frames);
        }
        entry.bestBus = bestBus(byBus);
        unfed.push_back(entry);
    }
    return unfed;
}

std::string suggestedMap(const InterfaceMap& map, const std::vector<UnfedInterface>& unfed) {
    std::string text;
    const auto add = [&](const std::string& name, uint32_t bus) {
        text += (text.empty() ? "--map " : ",") + name + "=" + std::to_string(bus);
    };
    for (const auto& [name, bus] : map) {
        const bool isUnfed = std::any_of(unfed.begin(), unfed.end(),
                                         [&](const UnfedInterface& u) { return u.name == name; });
        if (!isUnfed) {
            add(name, bus);
        }
    }
    for (const UnfedInterface& entry : unfed) {
        if (entry.bestBus) {
            add(entry.name, *entry.bestBus);
        }
    }
    return text;
}

}  // namespace host
