// Which trace interface feeds which bus. Without --map, each interface goes to the bus of
// the parameter file whose identifiers most of its frames carry (a one-bus log recorded on
// can1 still feeds bus 0); an interface that carries none of them feeds nothing. The same
// counts tell what a given map leaves unfed and which --map would feed it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "replay/trace_survey.h"

namespace host {

// The identifiers (29 bits, no extended flag) each bus of a parameter file decodes.
using BusIdentifiers = std::vector<std::set<uint32_t>>;

// From parameter CSV text: a "Bus" row starts a bus, a row that starts with a number is a
// frame of the bus before it.
BusIdentifiers busIdentifiersOfCsv(const std::string& csvText);

using InterfaceMap = std::vector<std::pair<std::string, uint32_t>>;  // interface -> bus

// Each interface that carries identifiers of a bus, to the bus whose identifiers most of
// its frames carry (the lower bus on a tie).
InterfaceMap mapInterfacesByIdentifiers(const TraceSurvey& trace, const BusIdentifiers& buses);

// What a map leaves unfed: per interface, its frames that feed no bus and how many of them
// carry identifiers of some bus (those a --map would feed).
struct UnfedInterface {
    std::string name;
    uint64_t frames = 0;
    uint64_t decodable = 0;
    std::optional<uint32_t> bestBus;  // the bus whose identifiers it carries most
};
std::vector<UnfedInterface> unfedInterfaces(const TraceSurvey& trace, const BusIdentifiers& buses,
                                            const InterfaceMap& map);

// "--map can0=0,can1=1" from the map with the unfed interfaces that have a best bus added.
std::string suggestedMap(const InterfaceMap& map, const std::vector<UnfedInterface>& unfed);

// The bus an interface feeds under `map`, or none.
std::optional<uint32_t> busOf(const InterfaceMap& map, const std::string& interfaceName);

}  // namespace host
