// cds-host through a pipe, stderr merged into stdout.
#include "host_runner.h"

#include <sys/wait.h>

#include <cstdio>

namespace e2e {

int runHost(const std::string& arguments, std::string& output, const std::string& stdoutFile) {
    const std::string command = std::string(CDS_TEST_BIN_DIR) + "/cds-host " + arguments + " 2>&1" +
                                (stdoutFile.empty() ? "" : " >" + stdoutFile);
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace e2e
