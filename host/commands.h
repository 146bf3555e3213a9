// The subcommands of cds-host. Each takes the words after its own name and returns the
// process exit status.
#pragma once

#include <string>
#include <vector>

namespace host {

// Exit statuses shared by the subcommands.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int runRecord(const std::vector<std::string>& args);
int runInspect(const std::vector<std::string>& args);
int runExport(const std::vector<std::string>& args);
int runConfig(const std::vector<std::string>& args);

}  // namespace host
