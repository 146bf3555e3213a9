// Line-by-line replay input from a trace file of any of the supported formats.
#include "traffic/trace_reader.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace cansim {

std::unique_ptr<TraceReader> TraceReader::open(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        error = "cannot open trace " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<TraceReader>(new TraceReader(file));
}

TraceReader::~TraceReader() {
    std::fclose(m_file);
}

bool TraceReader::readLine(std::size_t& length, bool& tooLong) {
    if (std::fgets(m_line, sizeof(m_line), m_file) == nullptr) {
        return false;
    }
    length = std::strlen(m_line);
    tooLong = false;
    if (length > 0 && m_line[length - 1] == '\n') {
        --length;
    } else if (length > kMaxLine) {
        tooLong = true;
        int c = 0;
        while ((c = std::fgetc(m_file)) != EOF && c != '\n') {
        }
    }
    // An embedded NUL shortens the line; the parser then sees a malformed line.
    return true;
}

bool TraceReader::next(SourceFrame& frame) {
    std::size_t length = 0;
    bool tooLong = false;
    while (readLine(length, tooLong)) {
        const std::string_view line(m_line, length);
        if (!m_format) {
            if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
                continue;
            }
            m_format = formatFor(line);
            m_formatName.store(m_format->name(), std::memory_order_relaxed);
        }
        ParsedLine parsed;
        if (tooLong) {
            parsed.kind = ParsedLine::kSkipped;
            parsed.reason = SkipReason::kTooLong;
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
        if (parsed.timeNs >= m_firstNs && parsed.timeNs - m_firstNs > m_lastOffsetNs) {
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

const char* TraceReader::formatName() const {
    return m_formatName.load(std::memory_order_relaxed);
}

}  // namespace cansim
