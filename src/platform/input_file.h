// Files handed in from outside (traces, parameter and start-up files, DBC files, INI
// files): opened for reading only when they are regular files, and never waited on. A
// FIFO, a device (/dev/zero), a socket or a folder is refused with a reason instead of
// blocking the caller or feeding it without end, and a file larger than its kind allows is
// refused before it is read. Shared by the plug-in's platform layer, the simulated drivers
// and the reference host.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {

class InputFile {
  public:
    enum class Problem { None, Missing, Folder, NotRegular, TooLarge, Unreadable };

    // No size limit beyond what the file system holds: for readers that stream line by
    // line with a bound on each line.
    static constexpr uint64_t kUnbounded = UINT64_MAX;

    // `path` opened for binary reading at its start when it is a regular file of at most
    // `maxBytes`; otherwise an object without a stream whose problem() and error() say why.
    static InputFile open(const std::string& path, uint64_t maxBytes);

    InputFile(InputFile&&) noexcept;
    InputFile& operator=(InputFile&&) noexcept;
    ~InputFile();

    explicit operator bool() const { return m_file != nullptr; }
    std::FILE* stream() const { return m_file; }
    // The caller closes the stream from now on.
    std::FILE* release();
    uint64_t size() const { return m_size; }
    Problem problem() const { return m_problem; }
    // "cannot read '<path>': it is a folder, not a file", "... more than ..."; empty
    // when the file opened.
    const std::string& error() const { return m_error; }
    // The part after the path: "it is a folder, not a file".
    const std::string& reason() const { return m_reason; }

  private:
    InputFile(std::FILE* file, uint64_t size) : m_file(file), m_size(size) {}
    // The per-platform part: opens without blocking and reports what the path is.
    static InputFile openRegular(const std::string& path);
    static InputFile refused(const std::string& path, Problem problem, const std::string& why);

    std::FILE* m_file = nullptr;
    uint64_t m_size = 0;
    Problem m_problem = Problem::None;
    std::string m_error;
    std::string m_reason;
};

// The whole of a regular file of at most `maxBytes` into `text`; false with `why` set (the
// reason() of InputFile, a read error, or a file that grew past the limit while it was
// read; the caller names the file) and, when asked, `problem`.
bool readInputFile(const std::string& path, uint64_t maxBytes, std::string& text, std::string& why,
                   InputFile::Problem* problem = nullptr);

}  // namespace platform
