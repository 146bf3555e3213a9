// Writing CSV files into a directory chosen by the user: file names made from channel
// names that can never leave that directory, and fields quoted as RFC 4180 asks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "store/output_path.h"

namespace host {

// "<channel id>_<name>" with every character outside [A-Za-z0-9._-] replaced by '_' and
// the name cut to 80 characters, then ".csv". The leading digits keep it from being
// "." or ".." or hidden, and it holds no path separator.
std::string channelFileName(uint32_t channelId, const std::string& channelName);

// The field as it stands, or in double quotes with quotes doubled when it holds a comma,
// a quote or a line break.
std::string csvField(const std::string& text);

// A file created in `directory` (which must exist) for writing, replacing a regular file
// of that name that is none of `inputs` (see openOutputFile); never written through a
// symbolic link. Throws OutputRefused or std::runtime_error.
class CsvFile {
  public:
    CsvFile(const std::string& directory, const std::string& fileName, const InputFiles& inputs);
    ~CsvFile();
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    void line(const std::string& text);
    // Throws when anything written was lost.
    void close();

  private:
    std::FILE* m_file;
    std::string m_path;
};

}  // namespace host
