// Text files read line by line: LF ends a line and a CR before it is dropped; no
// character-set conversion. Opened for shared reading.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace platform {

class TextFileReader {
public:
    // Null when the file cannot be opened (no exception, as CFile::Open).
    static std::unique_ptr<TextFileReader> open(const std::string& path);
    ~TextFileReader();
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    // False at end of file. Throws FrameworkException on a read error.
    bool readLine(std::string& line);
    // Throws FrameworkException when the file cannot be rewound.
    void seekToStart();

private:
    explicit TextFileReader(std::FILE* file) : m_file(file) {}
    std::FILE* m_file;
};

}  // namespace platform
