// Streams the frames of a trace file, one line at a time, so that a trace of any length
// replays in constant memory. The format (trace_format.h) is chosen by the first line
// that is not blank. Lines that are not frames are skipped and counted by reason.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "traffic/source_frame.h"
#include "traffic/trace_format.h"

namespace cansim {

// Why a frame's time stamp lies before what was replayed already. Such a frame is replayed
// at the latest time before it, so replay order stays file order; the reader counts them.
enum class TimeStepBack : uint8_t { kBeforeFrameBefore, kBeforeFirstFrame, kCount };

// "earlier than the frame before", "earlier than the first frame".
const char* timeStepBackName(TimeStepBack reason);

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
    uint64_t skippedLines() const override;
    uint64_t skippedLines(SkipReason reason) const;
    // Frames so far whose time stamps went back, for `reason`.
    uint64_t framesBackInTime(TimeStepBack reason) const;
    // The format chosen so far ("candump" before the first line).
    const char* formatName() const;
    // next() ends the reading (returns false) soon after `stop` is set, even inside a
    // line of any length; stopped() then tells the end of the file from a stop. `stop`
    // must outlive the reader.
    void stopWhen(const std::atomic<bool>& stop) { m_stop = &stop; }
    bool stopped() const { return m_stop != nullptr && m_stop->load(std::memory_order_relaxed); }

  private:
    explicit TraceReader(std::FILE* file) : m_file(file) {}
    // Reads one line into m_line; false at the end of the file. An over-long line, or one
    // holding a NUL, is consumed whole and reported through `malformed`.
    bool readLine(std::size_t& length, std::optional<SkipReason>& refused);
    void countBackInTime(TimeStepBack reason);

    std::FILE* m_file;
    char m_line[kMaxLine] = {};
    bool m_started = false;
    uint64_t m_firstNs = 0;
    uint64_t m_lastOffsetNs = 0;
    std::unique_ptr<TraceFormat> m_format;
    // Written by the replaying thread, read by statistics from another.
    std::array<std::atomic<uint64_t>, static_cast<std::size_t>(SkipReason::kCount)> m_skipped{};
    std::array<std::atomic<uint64_t>, static_cast<std::size_t>(TimeStepBack::kCount)>
        m_backInTime{};
    std::atomic<const char*> m_formatName{"candump"};
    const std::atomic<bool>* m_stop = nullptr;
    static constexpr uint64_t kStopCheckBytes = 1 << 16;
    uint64_t m_passedOver = 0;  // bytes of refused lines not kept
};

}  // namespace cansim
