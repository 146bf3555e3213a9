// TextFileReader on the Windows C runtime's streams, in binary mode so that the CR before
// an LF reaches the line splitter. Lines are read byte by byte under one stream lock per line, so
// a NUL byte inside a line is kept rather than ending it early.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/framework_exception.h"
#include "platform/text_file.h"

namespace platform {

namespace {

// The C runtime's stream lock around the plain calls.
constexpr const char* kReadMode = "rb";
void lockStream(std::FILE* file) {
    _lock_file(file);
}
void unlockStream(std::FILE* file) {
    _unlock_file(file);
}
int getUnlocked(std::FILE* file) {
    return std::getc(file);
}
bool failedUnlocked(std::FILE* file) {
    return std::ferror(file) != 0;
}

[[noreturn]] void throwFileError(const char* what, const std::string& path, int error) {
    throw FrameworkException(std::string(what) + " \"" + path + "\": " + std::strerror(error));
}

}  // namespace

std::unique_ptr<TextFileReader> TextFileReader::open(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), kReadMode);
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
    lockStream(m_file);
    while ((c = getUnlocked(m_file)) != EOF) {
        readAny = true;
        if (c == '\n') {
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    const bool failed = c == EOF && failedUnlocked(m_file);
    const int error = errno;
    unlockStream(m_file);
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
