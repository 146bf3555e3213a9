// fork, a process group, files for the output, a polling wait with the deadline.
#include "bounded_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "temp_dir.h"

namespace e2e {

BoundedRun runBounded(const BoundedCommand& command) {
    const testsupport::TempDir dir;
    const std::string outPath = dir.file("out");
    const std::string errPath = dir.file("err");
    const rlimit fileSize{command.fileSizeLimit, command.fileSizeLimit};
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        if (command.fileSizeLimit != 0 && setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
            _exit(127);
        }
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0) {
            _exit(127);
        }
        execl("/bin/sh", "sh", "-c", command.shell.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    BoundedRun run;
    if (child < 0) {
        return run;
    }
    setpgid(child, child);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    bool signalled = command.signal == 0;
    std::optional<Clock::time_point> due;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        const Clock::duration elapsed = Clock::now() - start;
        if (!due && (command.signalOnceExists.empty() ||
                     access(command.signalOnceExists.c_str(), F_OK) == 0)) {
            due = Clock::now() + command.signalAfter;
        }
        if (!signalled && due && Clock::now() >= *due) {
            kill(-child, command.signal);
            signalled = true;
        }
        if (elapsed >= command.deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            run.hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Whatever the command left running in its group goes with it.
    kill(-child, SIGKILL);
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    run.out = testsupport::ReadFile(outPath);
    run.err = testsupport::ReadFile(errPath);
    return run;
}

BoundedRun runBounded(std::string shell, std::chrono::milliseconds deadline) {
    BoundedCommand command;
    command.shell = std::move(shell);
    command.deadline = deadline;
    return runBounded(command);
}

}  // namespace e2e
