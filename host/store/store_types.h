// What a data source declares to the host, as the session store keeps it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/sample_value.h"

namespace host {

struct SessionInfo {
    std::string folder;  // what the data source asked for
    std::string name;
    uint32_t handle = 0;
};

struct SessionDetail {
    int32_t code = 0;
    std::string key;
    std::string label;
};

struct ConversionDef {
    std::string name;
    std::string units;
    std::string format;
    Coefficients c{};
};

struct TextConversionDef {
    std::string name;
    std::string units;
    std::string format;
    std::vector<std::pair<double, std::string>> entries;  // value -> text
    std::string defaultText;
};

struct ParameterDef {
    std::string identifier;
    std::string conversion;
    std::string name;
    std::string description;
    uint32_t typeCode = 0;
    double min = 0.0;
    double max = 0.0;
    uint32_t valueMask = 0;
    std::string format;
    double warnMin = 0.0;
    double warnMax = 0.0;
    std::string group;  // first group; empty when none
};

struct ChannelDecl {
    uint32_t channelId = 0;
    std::string identifier;
    uint32_t typeCode = 0;
    uint64_t periodNs = 0;
    uint32_t kind = 0;
};

// Counts of what the store received, for status lines and tests.
struct StoreCounters {
    uint64_t samples = 0;         // sample rows written
    uint64_t badSamples = 0;      // size or type mismatch: stored with raw NULL
    uint64_t unknownChannel = 0;  // samples of a channel never declared (raw NULL)
    uint64_t events = 0;
    uint64_t laps = 0;
    uint64_t records = 0;
    uint64_t commits = 0;
};

}  // namespace host
