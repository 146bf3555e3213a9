// Runs a shell command line with a deadline: a child that hangs is killed with its whole
// process group when the deadline passes, and the run says so, so a test of a hang fails
// instead of hanging itself. The deadline is a generous bound, not a measured time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace e2e {

struct BoundedCommand {
    std::string shell;  // run by /bin/sh -c in a process group of its own
    std::chrono::milliseconds deadline{std::chrono::seconds(60)};
    // A signal sent to the process group `signalAfter` after the start, or after the file
    // `signalOnceExists` appeared when one is named (0: none). The command line must then
    // end in `exec cds-host ...`, so that no shell stands between the signal and the program.
    int signal = 0;
    std::chrono::milliseconds signalAfter{0};
    std::string signalOnceExists;
    // RLIMIT_FSIZE of the command in bytes (0: as the test's own), as `ulimit -f` would set
    // it in units that differ from shell to shell.
    uint64_t fileSizeLimit = 0;
};

struct BoundedRun {
    int exitCode = -1;  // -1 when it did not exit
    int signal = 0;     // the signal that ended it, 0 when none did
    bool hung = false;  // killed at the deadline
    std::string out;
    std::string err;
};

BoundedRun runBounded(const BoundedCommand& command);
BoundedRun runBounded(std::string shell,
                      std::chrono::milliseconds deadline = std::chrono::seconds(60));

}  // namespace e2e
