// Line-by-line replay input from a candump log file.
#include "traffic/trace_reader.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "traffic/candump.h"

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
        uint64_t timeNs = 0;
        const CandumpLine kind =
            tooLong ? CandumpLine::kMalformed : parseCandumpLine({m_line, length}, frame, timeNs);
        if (kind == CandumpLine::kBlank) {
            continue;
        }
        if (kind == CandumpLine::kMalformed) {
            m_skipped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (!m_started) {
            m_started = true;
            m_firstNs = timeNs;
        }
        if (timeNs >= m_firstNs && timeNs - m_firstNs > m_lastOffsetNs) {
            m_lastOffsetNs = timeNs - m_firstNs;
        }
        frame.offsetNs = m_lastOffsetNs;
        return true;
    }
    return false;
}

}  // namespace cansim
