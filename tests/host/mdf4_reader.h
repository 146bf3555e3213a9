// A reader of MDF 4.10 files for the tests, written from the format's block structure and
// independent of the writer's code: it checks what a reader relies on (identification,
// block ids, lengths and link counts, 8-byte alignment, links inside the file, blocks that
// do not overlap, record layout against the channel group, DT and SD sizes) and decodes
// every record. Any violation throws std::runtime_error naming it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mdf4test {

struct Conversion {
    uint8_t type = 0;  // 1 linear, 2 rational
    std::vector<double> values;
    double apply(double x) const;
};

struct Channel {
    std::string name;
    std::string unit;
    std::string comment;
    uint8_t type = 0;  // 0 fixed length, 1 variable length, 2 master
    uint8_t syncType = 0;
    uint8_t dataType = 0;
    uint32_t byteOffset = 0;
    uint32_t bitCount = 0;
    uint32_t flags = 0;
    std::optional<Conversion> conversion;
};

// One channel's value in one record.
struct Value {
    bool valid = true;
    bool isFloat = false;
    int64_t integer = 0;  // integer data types
    double real = 0.0;    // float data types
    std::string text;     // variable length strings
    double raw() const { return isFloat ? real : static_cast<double>(integer); }
};

struct Group {
    std::string acquisitionName;
    uint32_t dataBytes = 0;
    uint32_t invalidationBytes = 0;
    std::vector<Channel> channels;            // in link order, the master first as written
    std::vector<std::vector<Value>> records;  // per record, per channel
    // The master channel's values (seconds).
    std::vector<double> times() const;
    // The index of the channel of that name; throws when none.
    size_t channel(const std::string& name) const;
};

struct File {
    std::string program;
    int64_t startNs = 0;
    uint8_t timeFlags = 0;
    int16_t timeZoneMinutes = 0;
    int16_t daylightMinutes = 0;
    std::string historyComment;
    std::vector<Group> groups;
};

File readFile(const std::string& path);

}  // namespace mdf4test
