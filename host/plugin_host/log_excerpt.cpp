// Reading back what the data source logged during a run.
#include "plugin_host/log_excerpt.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/input_file.h"

namespace host {

LogExcerpt::LogExcerpt(std::string path) : m_path(std::move(path)) {
    std::error_code error;
    const auto size = std::filesystem::file_size(m_path, error);
    m_start = error ? 0 : size;
}

std::vector<std::string> LogExcerpt::newLines() const {
    std::vector<std::string> lines;
    // The data source writes only to a regular file; anything else there is not its log,
    // and a FIFO must not hold the host.
    const platform::InputFile in =
        platform::InputFile::open(m_path, platform::InputFile::kUnbounded);
    if (!in) {
        return lines;
    }
    const uint64_t end = in.size();
    uint64_t from = end >= m_start ? m_start : 0;
    // A run that logged without end is summed up from its last lines.
    if (end - from > kMaxExcerptBytes) {
        from = end - kMaxExcerptBytes;
    }
    if (std::fseek(in.stream(), static_cast<long>(from), SEEK_SET) != 0) {
        return lines;
    }
    std::string text(static_cast<size_t>(end - from), '\0');
    text.resize(std::fread(text.data(), 1, text.size(), in.stream()));
    for (size_t start = 0; start < text.size();) {
        const size_t stop = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, stop - start);
        start = stop + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

FrameLosses frameLosses(const std::vector<std::string>& lines) {
    static constexpr char kReport[] = "Frames lost to the queue bound: ";
    FrameLosses losses;
    for (const std::string& line : lines) {
        const size_t at = line.find(kReport);
        unsigned long long lost = 0;
        unsigned long long late = 0;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at + sizeof kReport - 1, "%llu, late on the grid: %llu",
                        &lost, &late) == 2) {
            losses = {lost, late};
        }
    }
    return losses;
}

std::vector<std::string> problemLines(const std::vector<std::string>& lines, size_t maxLines) {
    std::vector<std::string> problems;
    for (const std::string& line : lines) {
        for (const char* word : {"ERROR", "Error", "error", "WARNING", "Warning"}) {
            if (line.find(word) != std::string::npos) {
                problems.push_back(line);
                break;
            }
        }
    }
    const std::vector<std::string>& chosen = problems.empty() ? lines : problems;
    const size_t from = chosen.size() > maxLines ? chosen.size() - maxLines : 0;
    return std::vector<std::string>(chosen.begin() + static_cast<std::ptrdiff_t>(from),
                                    chosen.end());
}

void printLogProblems(const LogExcerpt& log) {
    const std::vector<std::string> lines = problemLines(log.newLines(), 10);
    if (lines.empty()) {
        std::fprintf(stderr, "(nothing new in the diagnostic log %s)\n", log.path().c_str());
        return;
    }
    std::fprintf(stderr, "Diagnostic log %s:\n", log.path().c_str());
    for (const std::string& line : lines) {
        std::fprintf(stderr, "  %s\n", line.c_str());
    }
}

}  // namespace host
