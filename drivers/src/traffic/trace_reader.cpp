// Line-by-line replay input from a trace file of any of the supported formats.
#include "traffic/trace_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/input_file.h"
#include "traffic/blf_format.h"

namespace cansim {

std::unique_ptr<TraceReader> TraceReader::open(const std::string& path, std::string& error) {
    // Any length: lines are read one at a time, each within kMaxLine. Binary: a BLF file is
    // bytes, and text traces keep their CRs, which the formats ignore.
    platform::InputFile input = platform::InputFile::open(path, platform::InputFile::kUnbounded);
    if (!input) {
        error = "cannot read trace " + path + ": " + input.reason();
        return nullptr;
    }
    std::FILE* file = input.release();
    std::unique_ptr<TraceReader> reader(new TraceReader(file));
    char signature[4] = {};
    const bool blf = std::fread(signature, 1, sizeof signature, file) == sizeof signature &&
                     std::string_view(signature, sizeof signature) == "LOGG";
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        error = "cannot read trace " + path + " from its start: " + std::strerror(errno);
        return nullptr;
    }
    if (blf) {
        reader->m_blf = BlfReader::open(file, error);
        if (!reader->m_blf) {
            error = "cannot read trace " + path + ": " + error;
            return nullptr;
        }
        reader->m_formatName.store("BLF", std::memory_order_relaxed);
    }
    return reader;
}

TraceReader::TraceReader(std::FILE* file) : m_file(file) {}

TraceReader::~TraceReader() {
    std::fclose(m_file);
}

void TraceReader::refill() {
    std::memmove(m_block.get(), m_block.get() + m_pos, m_end - m_pos);
    m_end -= m_pos;
    m_pos = 0;
    const std::size_t read = std::fread(m_block.get() + m_end, 1, kBlockSize - m_end, m_file);
    m_atEof = read == 0;
    m_end += read;
}

bool TraceReader::readLine(std::string_view& line, std::optional<SkipReason>& refused) {
    refused.reset();
    // Read to the line end whatever comes: an over-long line or one holding a NUL (which
    // a C-string view would cut short into another, valid-looking frame) is consumed whole
    // and refused. Bytes of an over-long line are dropped as they are searched.
    bool overlong = false;
    bool nul = false;
    for (;;) {
        const char* const begin = m_block.get() + m_pos;
        const std::size_t available = m_end - m_pos;
        const auto* const feed = static_cast<const char*>(std::memchr(begin, '\n', available));
        const std::size_t length =
            feed != nullptr ? static_cast<std::size_t>(feed - begin) : available;
        if (feed != nullptr || (m_atEof && (available != 0 || overlong))) {
            nul = nul || std::memchr(begin, '\0', length) != nullptr;
            m_pos += length + (feed != nullptr ? 1 : 0);
            if (nul) {
                refused = SkipReason::kMalformed;
            } else if (overlong || length > kMaxLine) {
                refused = SkipReason::kTooLong;
            }
            line = std::string_view(begin, length);
            return true;
        }
        if (m_atEof) {
            return false;
        }
        if (available > kMaxLine) {
            nul = nul || std::memchr(begin, '\0', available) != nullptr;
            overlong = true;
            m_pos = m_end;
        }
        // A line without end (a file of zeros) is looked at for a stop now and then.
        if (stopped()) {
            return false;
        }
        refill();
    }
}

bool TraceReader::next(SourceFrame& frame) {
    if (m_blf) {
        ParsedLine parsed;
        while (!stopped() && m_blf->next(parsed, frame)) {
            if (take(parsed, frame)) {
                return true;
            }
        }
        return false;
    }
    std::string_view line;
    std::optional<SkipReason> refused;
    while (!stopped() && readLine(line, refused)) {
        if (!m_format) {
            if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
                continue;
            }
            m_format = formatFor(line);
            m_formatName.store(m_format->name(), std::memory_order_relaxed);
        }
        ParsedLine parsed;
        if (refused) {
            parsed.kind = ParsedLine::kSkipped;
            parsed.reason = *refused;
        } else {
            parsed = m_format->parse(line, frame);
        }
        if (take(parsed, frame)) {
            return true;
        }
    }
    return false;
}

bool TraceReader::take(const ParsedLine& parsed, SourceFrame& frame) {
    if (parsed.kind == ParsedLine::kPassedOver) {
        return false;
    }
    if (parsed.kind == ParsedLine::kSkipped) {
        m_skipped[static_cast<std::size_t>(parsed.reason)].fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (!m_started) {
        m_started = true;
        m_firstNs = parsed.timeNs;
    }
    if (parsed.timeNs < m_firstNs) {
        countBackInTime(TimeStepBack::kBeforeFirstFrame);
    } else if (parsed.timeNs - m_firstNs < m_lastOffsetNs) {
        countBackInTime(TimeStepBack::kBeforeFrameBefore);
    } else {
        m_lastOffsetNs = parsed.timeNs - m_firstNs;
    }
    frame.offsetNs = m_lastOffsetNs;
    return true;
}

uint64_t TraceReader::skippedLines() const {
    uint64_t total = 0;
    for (const auto& count : m_skipped) {
        total += count.load(std::memory_order_relaxed);
    }
    return total;
}

uint64_t TraceReader::skippedLines(SkipReason reason) const {
    const auto index = static_cast<std::size_t>(reason);
    return index < m_skipped.size() ? m_skipped[index].load(std::memory_order_relaxed) : 0;
}

void TraceReader::countBackInTime(TimeStepBack reason) {
    m_backInTime[static_cast<std::size_t>(reason)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t TraceReader::framesBackInTime(TimeStepBack reason) const {
    const auto index = static_cast<std::size_t>(reason);
    return index < m_backInTime.size() ? m_backInTime[index].load(std::memory_order_relaxed) : 0;
}

const char* timeStepBackName(TimeStepBack reason) {
    switch (reason) {
        case TimeStepBack::kBeforeFrameBefore:
            return "earlier than the frame before";
        case TimeStepBack::kBeforeFirstFrame:
            return "earlier than the first frame";
        case TimeStepBack::kCount:
            break;
    }
    return "?";
}

const char* TraceReader::formatName() const {
    return m_formatName.load(std::memory_order_relaxed);
}

std::optional<int64_t> TraceReader::absoluteStartNs() const {
    const std::optional<int64_t> fileStart = m_blf ? m_blf->startTimeNs() : std::nullopt;
    if (!fileStart || !m_started ||
        m_firstNs > static_cast<uint64_t>(INT64_MAX - std::max<int64_t>(*fileStart, 0))) {
        return std::nullopt;
    }
    return *fileStart + static_cast<int64_t>(m_firstNs);
}

}  // namespace cansim
