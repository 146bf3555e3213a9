// One pass over a trace before it is replayed: how many frames and how long, its longest
// pause, what each interface carries (identifiers, lengths, a sample of time stamps and
// payloads per message), and where its time line starts on the calendar. The replay sets
// its time-out, its bus map, its rates and its warnings from this.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

// A message as one interface of the trace carries it.
struct SeenMessage {
    // Frames kept per message for rates: enough for a median of every mux page of a
    // message that cycles through dozens of them.
    static constexpr size_t kKept = 4096;
    struct Frame {
        uint64_t offsetNs;
        std::array<uint8_t, 8> data;
        uint8_t dlc;
    };
    uint64_t count = 0;
    uint64_t firstOffsetNs = 0;
    uint64_t lastOffsetNs = 0;
    std::array<uint64_t, 9> lengths{};  // data frames by data length 0..8
    std::vector<Frame> kept;            // the first kKept frames
};

struct TraceSurvey {
    std::string path;
    std::string format;
    uint64_t frames = 0;
    uint64_t lengthNs = 0;
    uint64_t longestGapNs = 0;  // between consecutive frames
    uint64_t skippedLines = 0;
    std::string skippedReasons;  // "2 CAN FD frame, 1 error frame"
    std::string backInTime;      // "10 earlier than the frame before"
    bool interrupted = false;    // `stop` came before the end of the trace
    // The first frame's calendar time, ns since the epoch, when the trace tells it.
    std::optional<int64_t> startUtcNs;
    std::vector<std::string> interfaces;  // in order of first appearance
    // Key: interface index << 32 | identifier (bit 31 marks an extended one).
    std::unordered_map<uint64_t, SeenMessage> messages;

    static uint64_t key(size_t interfaceIndex, uint32_t id) {
        return (static_cast<uint64_t>(interfaceIndex) << 32) | id;
    }
    // The message of `id` on interface `interfaceIndex`, or null.
    const SeenMessage* find(size_t interfaceIndex, uint32_t id) const;
};

// Reads the whole trace, or up to `stop` (then `interrupted` is set); throws
// std::runtime_error when it cannot be read, or when it is not a trace cds-host reads (a
// binary file of another kind, or text in which no line is a frame).
TraceSurvey surveyTrace(const std::string& path, const std::atomic<bool>* stop = nullptr);

}  // namespace host
