// The profile on Windows: the user profile itself through GetProfileStringA and
// WriteProfileStringA, unless CDS_PROFILE names an INI file (tests and portable set-ups),
// which is then read and replaced whole like on every other platform, writers taking turns
// under LockFileEx on a lock file beside it.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/profile.h"
#include "platform/profile_storage.h"

namespace platform {

namespace {

class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle() {
        if (valid()) {
            CloseHandle(m_handle);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    // Closes now and says whether closing succeeded.
    bool close() {
        const bool closed = CloseHandle(m_handle) != 0;
        m_handle = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE m_handle;
};

bool writeAll(HANDLE file, const std::string& content) {
    size_t written = 0;
    while (written < content.size()) {
        const size_t left = content.size() - written;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD n = 0;
        if (WriteFile(file, content.data() + written, chunk, &n, nullptr) == 0 || n == 0) {
            return false;
        }
        written += n;
    }
    return true;
}

// Writes a temporary file beside `path`, flushed, and moves it over `path` in one step.
bool replaceWhole(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(GetCurrentThreadId());
    FileHandle file(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return false;
    }
    const bool filled = writeAll(file.get(), content) && FlushFileBuffers(file.get()) != 0;
    const bool closed = file.close();
    if (!filled || !closed ||
        MoveFileExA(temporary.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string profilePath() {
    const char* overridden = std::getenv("CDS_PROFILE");
    return overridden != nullptr ? overridden : "";
}

namespace os {

ReadStatus readWholeFile(const std::string& path, std::string& content) {
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::Missing
                                                                              : ReadStatus::Failed;
    }
    content.clear();
    char buffer[8192];
    DWORD n = 0;
    for (;;) {
        if (ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr) == 0) {
            return ReadStatus::Failed;
        }
        if (n == 0) {
            return ReadStatus::Read;
        }
        content.append(buffer, n);
        if (content.size() > kMaxProfileBytes) {
            return ReadStatus::Failed;
        }
    }
}

bool updateFileAtomically(const std::string& path, const ContentChange& change) {
    if (path.empty()) {
        return false;
    }
    const std::filesystem::path target(path);
    const std::filesystem::path directory =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        return false;
    }
    // The lock sits on a file of its own beside the profile, not on the profile: the move
    // replaces the profile, and a lock on the old one would not exclude a writer that opened
    // the new one. It is released when the handle closes.
    const std::string lockPath = path + ".lock";
    FileHandle lock(CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    OVERLAPPED whole{};
    if (!lock.valid() ||
        LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) == 0) {
        return false;
    }
    std::string current;
    if (readWholeFile(path, current) == ReadStatus::Failed) {
        return false;
    }
    const std::optional<std::string> updated = change(current);
    return updated && replaceWhole(path, *updated);
}

std::string readSystemProfile(const std::string& section, const std::string& key,
                              size_t bufferSize) {
    // The call's buffer size is a DWORD; the caller's size never exceeds what it can hold.
    const DWORD size = bufferSize > 0xFFFF ? 0xFFFF : static_cast<DWORD>(bufferSize);
    std::vector<char> buffer(size, '\0');
    const DWORD length = GetProfileStringA(section.c_str(), key.c_str(), "", buffer.data(), size);
    return std::string(buffer.data(), length < size ? length : 0);
}

bool writeSystemProfile(const std::string& section, const std::string& key,
                        const std::string& value) {
    return WriteProfileStringA(section.c_str(), key.c_str(), value.c_str()) != 0;
}

}  // namespace os

}  // namespace platform
