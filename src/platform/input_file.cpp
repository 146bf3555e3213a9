// InputFile's limits and whole-file reading, written once; opening the file and telling
// what it is are per platform (posix/input_file.cpp, win32/input_file.cpp).
#include "platform/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

namespace {

std::string byteText(uint64_t bytes) {
    constexpr uint64_t kMiB = 1024 * 1024;
    return bytes % kMiB == 0 && bytes != 0 ? std::to_string(bytes / kMiB) + " MiB"
                                           : std::to_string(bytes) + " bytes";
}

}  // namespace

InputFile InputFile::open(const std::string& path, uint64_t maxBytes) {
    InputFile file = openRegular(path);
    if (file && file.m_size > maxBytes) {
        return refused(path, Problem::TooLarge,
                       "it holds " + byteText(file.m_size) + ", more than the " +
                           byteText(maxBytes) + " such a file may have");
    }
    return file;
}

InputFile InputFile::refused(const std::string& path, Problem problem, const std::string& why) {
    InputFile file(nullptr, 0);
    file.m_problem = problem;
    file.m_error = "cannot read '" + path + "': " + why;
    file.m_reason = why;
    return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : m_file(std::exchange(other.m_file, nullptr)),
      m_size(other.m_size),
      m_problem(other.m_problem),
      m_error(std::move(other.m_error)),
      m_reason(std::move(other.m_reason)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (m_file != nullptr) {
            std::fclose(m_file);
        }
        m_file = std::exchange(other.m_file, nullptr);
        m_size = other.m_size;
        m_problem = other.m_problem;
        m_error = std::move(other.m_error);
        m_reason = std::move(other.m_reason);
    }
    return *this;
}

InputFile::~InputFile() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

std::FILE* InputFile::release() {
    return std::exchange(m_file, nullptr);
}

bool readInputFile(const std::string& path, uint64_t maxBytes, std::string& text, std::string& why,
                   InputFile::Problem* problem) {
    const InputFile file = InputFile::open(path, maxBytes);
    const auto fail = [&](InputFile::Problem what, std::string reason) {
        why = std::move(reason);
        if (problem != nullptr) {
            *problem = what;
        }
        return false;
    };
    if (!file) {
        return fail(file.problem(), file.reason());
    }
    text.clear();
    // One byte more than allowed tells a file that grew since it was opened.
    const uint64_t room = maxBytes == InputFile::kUnbounded ? maxBytes : maxBytes + 1;
    char buffer[65536];
    while (text.size() < room) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(sizeof buffer, room - text.size()));
        const size_t got = std::fread(buffer, 1, want, file.stream());
        text.append(buffer, got);
        if (got < want) {
            break;
        }
    }
    if (std::ferror(file.stream()) != 0) {
        return fail(InputFile::Problem::Unreadable, std::strerror(errno));
    }
    if (text.size() > maxBytes) {
        return fail(InputFile::Problem::TooLarge, "it grew past the " + byteText(maxBytes) +
                                                      " such a file may have while it was read");
    }
    if (problem != nullptr) {
        *problem = InputFile::Problem::None;
    }
    return true;
}

}  // namespace platform
