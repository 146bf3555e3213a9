// TextFileReader on stdio. Lines are read byte by byte under one stream lock per line, so
// a NUL byte inside a line is kept rather than ending it early. The file is opened without
// blocking and checked to be regular before stdio takes it over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/event.h"
#include "platform/framework_exception.h"
#include "platform/text_file.h"

namespace platform {

namespace {

[[noreturn]] void throwFileError(const char* what, const std::string& path, const char* why) {
    throw FrameworkException(std::string(what) + " \"" + path + "\": " + why);
}

constexpr unsigned kTenths = 10;

}  // namespace

std::unique_ptr<TextFileReader> TextFileReader::open(const std::string& path) {
    // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool directory = S_ISDIR(info.st_mode);
        ::close(fd);
        return std::unique_ptr<TextFileReader>(new TextFileReader(
            nullptr, path, 0, directory ? std::strerror(EISDIR) : "not a regular file"));
    }
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* file = nullptr;
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        file = fdopen(fd, "rb");
    }
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TextFileReader>(
        new TextFileReader(file, path, static_cast<uint64_t>(info.st_size), nullptr));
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
    flockfile(m_file);
    while ((c = getc_unlocked(m_file)) != EOF) {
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
    const bool failed = c == EOF && ferror_unlocked(m_file);
    const int error = errno;
    funlockfile(m_file);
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
