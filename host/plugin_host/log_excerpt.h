// The part of the data source's diagnostic log written during one run of the host, and
// the lines of it that report problems.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class LogExcerpt {
  public:
    // At most this much of the end of what a run appended is read back.
    static constexpr uint64_t kMaxExcerptBytes = 16 * 1024 * 1024;

    // Remembers where the log at `path` ends now (a missing log ends at 0).
    explicit LogExcerpt(std::string path);

    const std::string& path() const { return m_path; }
    // The non-empty lines appended since construction (the last kMaxExcerptBytes of them),
    // without line-break characters. A log that shrank meanwhile (rotated by hand) is read
    // from its start; one that is no regular file has none.
    std::vector<std::string> newLines() const;

  private:
    std::string m_path;
    uint64_t m_start = 0;
};

// The last `maxLines` lines mentioning ERROR, Error, error, WARNING or Warning; when none
// does, the last `maxLines` lines, so a refusal worded otherwise is still shown.
std::vector<std::string> problemLines(const std::vector<std::string>& lines, size_t maxLines);

// Prints the problem lines written since `log` was taken on stderr, under the log's path.
void printLogProblems(const LogExcerpt& log);

// What the data source reports at the end of an acquisition about the frames it could
// not record: discarded by its receive queue's bound, and late on their time grid.
struct FrameLosses {
    uint64_t lostToQueueBound = 0;
    uint64_t lateOnGrid = 0;
};

// The last such report among `lines`; none when the data source lost nothing.
FrameLosses frameLosses(const std::vector<std::string>& lines);

}  // namespace host
