// TextFileReader on stdio. Lines are read byte by byte under one stream lock per line, so
// a NUL byte inside a line is kept rather than ending it early.
#include <cerrno>
#include <cstring>

#include "platform/framework_exception.h"
#include "platform/text_file.h"

namespace platform {

namespace {

[[noreturn]] void throwFileError(const char* what, const std::string& path, int error) {
    throw FrameworkException(std::string(what) + " \"" + path + "\": " + std::strerror(error));
}

}  // namespace

std::unique_ptr<TextFileReader> TextFileReader::open(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<TextFileReader>(new TextFileReader(file, path));
}

TextFileReader::~TextFileReader() {
    std::fclose(m_file);
}

bool TextFileReader::readLine(std::string& line) {
    line.clear();
    int c = EOF;
    bool readAny = false;
    flockfile(m_file);
    while ((c = getc_unlocked(m_file)) != EOF) {
        readAny = true;
        if (c == '\n') {
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    const bool failed = c == EOF && ferror_unlocked(m_file);
    const int error = errno;
    funlockfile(m_file);
    if (failed) {
        throwFileError("Cannot read the file", m_path, error);
    }
    if (c == '\n' && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return readAny;
}

void TextFileReader::seekToStart() {
    if (std::fseek(m_file, 0, SEEK_SET) != 0) {
        throwFileError("Cannot go back to the start of the file", m_path, errno);
    }
    std::clearerr(m_file);
}

}  // namespace platform
