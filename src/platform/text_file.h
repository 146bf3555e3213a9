// Text files read line by line: LF ends a line and a CR before it is dropped; no
// character-set conversion. Opened for shared reading.
//
// Only regular files are read: a device (/dev/zero) or a FIFO opens, as CFile::Open
// would, but its first read throws, so it can neither grow a line without end nor block.
// A line longer than kMaxLineLength is an error, not memory exhausted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class Event;

class TextFileReader {
  public:
    static constexpr size_t kMaxLineLength = 65536;
    // Files at least this large report their progress (see reportProgress).
    static constexpr uint64_t kProgressMinimumBytes = 4 * 1024 * 1024;

    // `pass` counts the readings from the start (1, then one more per seekToStart);
    // `percent` is 10, 20 ... 100 of the file read in that pass.
    using ProgressFunction = std::function<void(unsigned pass, unsigned percent)>;

    // Null when the file cannot be opened (no exception, as CFile::Open).
    static std::unique_ptr<TextFileReader> open(const std::string& path);
    ~TextFileReader();
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    // False at end of file. Throws FrameworkException on a read error, a file that is not
    // a regular file, a line longer than kMaxLineLength, or once `stop` (interruptOn) is
    // signalled.
    bool readLine(std::string& line);
    // Throws FrameworkException when the file cannot be rewound.
    void seekToStart();

    // Reading ends with an exception once `stop` is signalled; the event must outlive
    // the reader.
    void interruptOn(Event& stop) { m_pStop = &stop; }
    // Called at every tenth of a large file (kProgressMinimumBytes and more).
    void reportProgress(ProgressFunction progress) { m_progress = std::move(progress); }

  private:
    TextFileReader(std::FILE* file, std::string path, uint64_t size, const char* refusal)
        : m_file(file), m_path(std::move(path)), m_size(size), m_pszRefusal(refusal) {}
    void checkBeforeReading() const;
    void noteProgress();

    std::FILE* m_file;   // null for a file that is not regular
    std::string m_path;  // named in the texts of the exceptions
    uint64_t m_size;
    const char* m_pszRefusal;  // why a file that is not regular is not read
    Event* m_pStop = nullptr;
    ProgressFunction m_progress;
    uint64_t m_bytesRead = 0;
    uint64_t m_lineNumber = 0;
    unsigned m_pass = 1;
    unsigned m_tenthsReported = 0;
};

}  // namespace platform
