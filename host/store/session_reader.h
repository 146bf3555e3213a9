// Reads a recorded session back, of either file version (session_samples.h): per-channel
// summaries for `inspect`, and ordered sample, event and lap rows for `export`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/sample_value.h"
#include "store/session_samples.h"
#include "store/sqlite_db.h"

namespace host {

struct ChannelSummary {
    uint32_t channelId = 0;
    std::string identifier;
    std::string name;
    std::string units;
    std::string group;
    std::string description;
    std::optional<uint32_t> typeCode;  // declared channels only
    std::optional<Coefficients> conversion;
    uint64_t count = 0;
    // Of the converted values that exist: the one earliest and latest in time, the least
    // and the greatest.
    std::optional<double> first, last, min, max;
};

struct SessionSummary {
    std::vector<ChannelSummary> channels;  // declared channels, then any undeclared ones
    uint64_t events = 0;
    uint64_t laps = 0;
    uint64_t records = 0;
};

// A sample, event or lap row; `raw` and `value` empty when NULL.
struct SampleRow {
    int64_t timeNs = 0;
    std::string raw;  // as text: integer, or shortest round-trip real
    std::optional<double> value;
    std::optional<RawValue> rawValue;  // the raw value as read
};

class SessionReader {
  public:
    // Throws StoreError when the file is not a session.
    explicit SessionReader(const std::string& path);

    SessionSummary summarize();
    // Calls `row` for every sample of every channel in (channel, time) order, ties in the
    // order they were stored; `begin` first for each channel.
    void forEachSample(const std::function<void(const ChannelSummary&)>& begin,
                       const std::function<void(const SampleRow&)>& row);
    void forEachEvent(
        const std::function<void(int64_t timeNs, int64_t code, const std::string& text)>& row);
    void forEachLap(const std::function<void(int64_t timeNs, int64_t lap)>& row);
    // The declared channels by id, without counts or values.
    std::vector<ChannelSummary> declaredChannels();

    int fileVersion() const { return m_samples.version(); }

  private:
    Database m_db;
    SessionSamples m_samples;
};

// Shortest text that reads back as the same double.
std::string formatReal(double value);
// The same, appended to `text`.
void appendReal(std::string& text, double value);
// A raw value as text: an integer's digits, and a real's as an integer when it is one,
// else its shortest round-trip text.
std::string rawText(const RawValue& raw);

}  // namespace host
