// CSV file names, fields and files of `export`.
#include "export/csv_output.h"

#include <stdexcept>

namespace host {

std::string channelFileName(uint32_t channelId, const std::string& channelName) {
    constexpr size_t kMaxNameLength = 80;
    std::string name = std::to_string(channelId) + "_";
    for (size_t i = 0; i < channelName.size() && i < kMaxNameLength; ++i) {
        const char c = channelName[i];
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        name += safe ? c : '_';
    }
    return name + ".csv";
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

CsvFile::CsvFile(const std::string& directory, const std::string& fileName,
                 const InputFiles& inputs)
    : m_file(nullptr), m_path(directory + "/" + fileName) {
    m_file = openOutputFile(m_path, inputs);
}

CsvFile::~CsvFile() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

void CsvFile::line(const std::string& text) {
    std::fputs(text.c_str(), m_file);
    std::fputc('\n', m_file);
}

void CsvFile::close() {
    const bool failed = std::ferror(m_file) != 0;
    const bool closeFailed = std::fclose(m_file) != 0;
    m_file = nullptr;
    if (failed || closeFailed) {
        throw std::runtime_error("writing '" + m_path + "' failed");
    }
}

}  // namespace host
