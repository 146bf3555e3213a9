// Line-by-line replay input from a candump log file.
#include "traffic/trace_reader.h"

#include <cerrno>
#include <cstdio>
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

bool TraceReader::readLine(std::size_t& length, bool& malformed) {
    int c = std::getc(m_file);
    if (c == EOF) {
        return false;
    }
    length = 0;
    malformed = false;
    // Read to the line end whatever comes: an over-long line or one holding a NUL (which
    // a C-string view would cut short into another, valid-looking frame) is consumed whole
    // and refused.
    for (; c != EOF && c != '\n'; c = std::getc(m_file)) {
        if (c == '\0' || length == kMaxLine) {
            malformed = true;
            continue;
        }
        m_line[length++] = static_cast<char>(c);
    }
    return true;
}

bool TraceReader::next(SourceFrame& frame) {
    std::size_t length = 0;
    bool malformed = false;
    while (readLine(length, malformed)) {
        uint64_t timeNs = 0;
        const CandumpLine kind =
            malformed ? CandumpLine::kMalformed : parseCandumpLine({m_line, length}, frame, timeNs);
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
