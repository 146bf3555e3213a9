// Streams the frames of a trace file, one line at a time, so that a trace of any length
// replays in constant memory. The format (trace_format.h) is chosen by the first line
// that is not blank, or is BLF (blf_format.h) when the file starts with "LOGG". Lines, or
// BLF objects, that are not frames are skipped and counted by reason.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "traffic/source_frame.h"
#include "traffic/trace_format.h"

namespace cansim {

class BlfReader;

// Why a frame's time stamp lies before what was replayed already. Such a frame is replayed
// at the latest time before it, so replay order stays file order; the reader counts them.
enum class TimeStepBack : uint8_t { kBeforeFrameBefore, kBeforeFirstFrame, kCount };

// "earlier than the frame before", "earlier than the first frame".
const char* timeStepBackName(TimeStepBack reason);

class TraceReader final : public FrameReader {
  public:
    // Longer lines are malformed: a candump line of a classic CAN frame is under 80.
    static constexpr std::size_t kMaxLine = 512;

    // Null when the file does not open, or is a BLF file whose header is not one; `error`
    // then says why.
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
    // The wall-clock time of offset 0 (the first frame's time stamp), in ns since the Unix
    // epoch, once the first frame was read and when the trace tells it: a BLF file's start
    // time plus the first frame's time stamp.
    std::optional<int64_t> absoluteStartNs() const;
    // The first frame's time stamp as the file gives it (candump: since the epoch; ASC and
    // TRC: since the measurement's start), once a frame has been read.
    uint64_t firstTimeNs() const { return m_firstNs; }

    // next() ends the reading (returns false) soon after `stop` is set, even inside a
    // line of any length; stopped() then tells the end of the file from a stop. `stop`
    // must outlive the reader.
    void stopWhen(const std::atomic<bool>& stop) { m_stop = &stop; }
    bool stopped() const { return m_stop != nullptr && m_stop->load(std::memory_order_relaxed); }

  private:
    // Read in blocks: a line is found with one search in the block instead of a library
    // call per character. At least one line of kMaxLine fits whole.
    static constexpr std::size_t kBlockSize = 65536;
    static_assert(kBlockSize > kMaxLine);

    explicit TraceReader(std::FILE* file);
    // The next line, without its line feed, as a view into the block (valid until the
    // next call); false at the end of the file. An over-long line, or one holding a NUL,
    // is consumed whole and reported through `refused` instead.
    bool readLine(std::string_view& line, std::optional<SkipReason>& refused);
    // Moves what is left of the block to its start and reads more after it.
    void refill();
    // Counts a skipped line, or sets the frame's offset; true for a frame.
    bool take(const ParsedLine& parsed, SourceFrame& frame);
    void countBackInTime(TimeStepBack reason);

    std::FILE* m_file;
    std::unique_ptr<char[]> m_block = std::make_unique<char[]>(kBlockSize);
    std::size_t m_pos = 0;  // start of what is not yet read in m_block
    std::size_t m_end = 0;  // end of the bytes in m_block
    bool m_atEof = false;
    bool m_started = false;
    uint64_t m_firstNs = 0;
    uint64_t m_lastOffsetNs = 0;
    std::unique_ptr<TraceFormat> m_format;
    std::unique_ptr<BlfReader> m_blf;  // set for a BLF file, which has no lines
    // Written by the replaying thread, read by statistics from another.
    std::array<std::atomic<uint64_t>, static_cast<std::size_t>(SkipReason::kCount)> m_skipped{};
    std::array<std::atomic<uint64_t>, static_cast<std::size_t>(TimeStepBack::kCount)>
        m_backInTime{};
    std::atomic<const char*> m_formatName{"candump"};
    const std::atomic<bool>* m_stop = nullptr;
};

}  // namespace cansim
