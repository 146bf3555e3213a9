// Line-by-line replay input from a trace file of any of the supported formats.
#include "traffic/trace_reader.h"

#include <cstdio>
#include <string_view>

#include "platform/input_file.h"

namespace cansim {

std::unique_ptr<TraceReader> TraceReader::open(const std::string& path, std::string& error) {
    // Any length: lines are read one at a time, each within kMaxLine.
    platform::InputFile file = platform::InputFile::open(path, platform::InputFile::kUnbounded);
    if (!file) {
        error = "cannot read trace " + path + ": " + file.reason();
        return nullptr;
    }
    return std::unique_ptr<TraceReader>(new TraceReader(file.release()));
}

TraceReader::~TraceReader() {
    std::fclose(m_file);
}

bool TraceReader::readLine(std::size_t& length, std::optional<SkipReason>& refused) {
    int c = std::getc(m_file);
    if (c == EOF) {
        return false;
    }
    length = 0;
    refused.reset();
    // Read to the line end whatever comes: an over-long line or one holding a NUL (which
    // a C-string view would cut short into another, valid-looking frame) is consumed whole
    // and refused.
    for (; c != EOF && c != '\n'; c = std::getc(m_file)) {
        if (c != '\0' && length < kMaxLine) {
            m_line[length++] = static_cast<char>(c);
            continue;
        }
        refused = c == '\0' ? SkipReason::kMalformed : refused.value_or(SkipReason::kTooLong);
        // A line without end (a file of zeros) is looked at for a stop now and then.
        if (++m_passedOver % kStopCheckBytes == 0 && stopped()) {
            return false;
        }
    }
    return true;
}

bool TraceReader::next(SourceFrame& frame) {
    std::size_t length = 0;
    std::optional<SkipReason> refused;
    while (!stopped() && readLine(length, refused)) {
        const std::string_view line(m_line, length);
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
        if (parsed.kind == ParsedLine::kPassedOver) {
            continue;
        }
        if (parsed.kind == ParsedLine::kSkipped) {
            m_skipped[static_cast<std::size_t>(parsed.reason)].fetch_add(1,
                                                                         std::memory_order_relaxed);
            continue;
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
    return false;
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

}  // namespace cansim
