// Streams the frames of a candump log file, one line at a time, so that a trace of any
// length replays in constant memory. Malformed lines are skipped and counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "traffic/source_frame.h"

namespace cansim {

class TraceReader final : public FrameReader {
  public:
    // Longer lines are malformed: a candump line of a classic CAN frame is under 80.
    static constexpr std::size_t kMaxLine = 512;

    // Null when the file does not open; `error` then says why.
    static std::unique_ptr<TraceReader> open(const std::string& path, std::string& error);
    ~TraceReader() override;

    // The frame's offsetNs counts from the first frame's time stamp. A time stamp earlier
    // than the one before keeps the offset before, so replay order stays file order.
    bool next(SourceFrame& frame) override;
    uint64_t skippedLines() const override { return m_skipped.load(std::memory_order_relaxed); }

  private:
    explicit TraceReader(std::FILE* file) : m_file(file) {}
    // Reads one line into m_line; false at the end of the file. An over-long line, or one
    // holding a NUL, is consumed whole and reported through `malformed`.
    bool readLine(std::size_t& length, bool& malformed);

    std::FILE* m_file;
    char m_line[kMaxLine] = {};
    bool m_started = false;
    uint64_t m_firstNs = 0;
    uint64_t m_lastOffsetNs = 0;
    // Written by the replaying thread, read by statistics from another.
    std::atomic<uint64_t> m_skipped{0};
};

}  // namespace cansim
