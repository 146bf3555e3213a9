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
    TextFileReader(std::FILE* file, std::string path) : m_file(file), m_path(std::move(path)) {}
    std::FILE* m_file;
    std::string m_path;  // named in the texts of the exceptions
};

}  // namespace platform
