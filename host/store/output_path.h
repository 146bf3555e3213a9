// Where the host's commands may write. An output never replaces one of the command's own
// inputs, compared by device and inode rather than by name (a hard link, "./x" or a
// symbolic link name the same file), never a folder, FIFO, socket or device, and never
// through a symbolic link. A session file is claimed for the whole recording: a lock beside
// it keeps a second cds-host from replacing a session the first still records into.
// A refusal is an OutputRefused, which the program reports with exit status 2.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

class OutputRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The files a command reads, each with what it is to the command ("the trace").
class InputFiles {
  public:
    // A path that does not exist (yet) is no input to protect and is left out.
    void add(const std::string& path, const std::string& role);
    // "the trace this command reads (t.log)" when `path` is one of them; empty otherwise.
    std::string roleOf(const std::string& path) const;
    std::string roleOf(uint64_t device, uint64_t inode) const;

  private:
    struct Input {
        uint64_t device;
        uint64_t inode;
        std::string description;
    };
    std::vector<Input> m_inputs;
};

// A session file locked and checked for one recording. Without `force` the file must not
// exist. With it, an existing regular file that is not an input is replaced, with its
// SQLite companions ("-wal", "-shm", "-journal") and disk reserve ("-reserve"); every one
// of them must pass the same checks. The lock is the file "<path>-lock", held with flock
// and removed again when the claim ends.
class SessionClaim {
  public:
    // Locks and checks; nothing is removed yet. Throws OutputRefused.
    SessionClaim(std::string path, bool force, InputFiles inputs);
    ~SessionClaim();
    SessionClaim(const SessionClaim&) = delete;
    SessionClaim& operator=(const SessionClaim&) = delete;

    // Checks again and, with `force`, removes what stands at the path, so that the store
    // creates the session file anew; called once the command's inputs have been read.
    void clearForRecording();

    static constexpr const char* kLockSuffix = "-lock";

  private:
    void lock();
    void check() const;
    void release();

    const std::string m_path;
    const bool m_force;
    const InputFiles m_inputs;
    const std::string m_lockPath;
    int m_lockFd = -1;
};

// Refuses (OutputRefused) what stands at `path` unless it may be replaced: a regular file
// that is none of `inputs`. Nothing there is fine. For a command that checks all it will
// write before it writes the first file.
void checkOutputPath(const std::string& path, const InputFiles& inputs);

// A file a command writes whole (a CSV table, an image), replacing a regular file of that
// name. Opened without waiting and checked on the open descriptor before it is emptied,
// so a FIFO, a device or an input found there is left as it was. Throws OutputRefused, or
// std::runtime_error when the file cannot be created. The caller closes the stream.
std::FILE* openOutputFile(const std::string& path, const InputFiles& inputs);

// Refuses (OutputRefused) when the standard output is one of `inputs`: a command that
// prints a file's translation must not append it to that file.
void refuseStandardOutputOnto(const InputFiles& inputs);

}  // namespace host
