// TextFileReader's reading, written once: lines are read byte by byte under one stream lock
// per line, so a NUL byte inside a line is kept rather than ending it early. The file is
// opened as every outside input is (platform/input_file.h): binary, regular files only.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/event.h"
#include "platform/framework_exception.h"
#include "platform/input_file.h"
#include "platform/text_file.h"

namespace platform {

namespace {

#ifdef _WIN32
void lockStream(std::FILE* file) {
    _lock_file(file);
}
void unlockStream(std::FILE* file) {
    _unlock_file(file);
}
int getUnlocked(std::FILE* file) {
    return _getc_nolock(file);
}
bool failedUnlocked(std::FILE* file) {
    return std::ferror(file) != 0;
}
#else
void lockStream(std::FILE* file) {
    flockfile(file);
}
void unlockStream(std::FILE* file) {
    funlockfile(file);
}
int getUnlocked(std::FILE* file) {
    return getc_unlocked(file);
}
bool failedUnlocked(std::FILE* file) {
    return ferror_unlocked(file) != 0;
}
#endif

[[noreturn]] void throwFileError(const char* what, const std::string& path, const char* why) {
    throw FrameworkException(std::string(what) + " \"" + path + "\": " + why);
}

constexpr unsigned kTenths = 10;

}  // namespace

std::unique_ptr<TextFileReader> TextFileReader::open(const std::string& path) {
    InputFile input = InputFile::open(path, InputFile::kUnbounded);
    // As CFile::Open, a folder or a device opens; its first read throws.
    switch (input.problem()) {
        case InputFile::Problem::None:
            break;
        case InputFile::Problem::Folder:
            return std::unique_ptr<TextFileReader>(
                new TextFileReader(nullptr, path, 0, std::strerror(EISDIR)));
        case InputFile::Problem::NotRegular:
            return std::unique_ptr<TextFileReader>(
                new TextFileReader(nullptr, path, 0, "not a regular file"));
        default:
            return nullptr;
    }
    const uint64_t size = input.size();
    return std::unique_ptr<TextFileReader>(
        new TextFileReader(input.release(), path, size, nullptr));
}

TextFileReader::~TextFileReader() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

void TextFileReader::checkBeforeReading() const {
    if (m_file == nullptr) {
        throwFileError("Cannot read the file", m_path, m_pszRefusal);
    }
    if (m_pStop != nullptr && m_pStop->wait(0)) {
        throwFileError("Stopped reading the file", m_path, "a stop was requested");
    }
}

bool TextFileReader::readLine(std::string& line) {
    checkBeforeReading();
    line.clear();
    int c = EOF;
    bool readAny = false;
    bool tooLong = false;
    lockStream(m_file);
    while ((c = getUnlocked(m_file)) != EOF) {
        readAny = true;
        ++m_bytesRead;
        if (c == '\n') {
            break;
        }
        if (line.size() == kMaxLineLength) {
            tooLong = true;
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    const bool failed = c == EOF && failedUnlocked(m_file);
    const int error = errno;
    unlockStream(m_file);
    if (failed) {
        throwFileError("Cannot read the file", m_path, std::strerror(error));
    }
    if (readAny) {
        ++m_lineNumber;
    }
    if (tooLong) {
        throw FrameworkException("Line " + std::to_string(m_lineNumber) + " of the file \"" +
                                 m_path + "\" is longer than " + std::to_string(kMaxLineLength) +
                                 " characters");
    }
    if (c == '\n' && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    noteProgress();
    return readAny;
}

void TextFileReader::noteProgress() {
    if (!m_progress || m_size < kProgressMinimumBytes) {
        return;
    }
    const uint64_t tenths = std::min<uint64_t>(m_bytesRead * kTenths / m_size, kTenths);
    while (m_tenthsReported < tenths) {
        ++m_tenthsReported;
        m_progress(m_pass, m_tenthsReported * (100 / kTenths));
    }
}

void TextFileReader::seekToStart() {
    if (m_file == nullptr) {
        throwFileError("Cannot read the file", m_path, m_pszRefusal);
    }
    if (std::fseek(m_file, 0, SEEK_SET) != 0) {
        throwFileError("Cannot go back to the start of the file", m_path, std::strerror(errno));
    }
    std::clearerr(m_file);
    m_bytesRead = 0;
    m_lineNumber = 0;
    m_tenthsReported = 0;
    ++m_pass;
}

}  // namespace platform
