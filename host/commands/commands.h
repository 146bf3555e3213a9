// The subcommands of cds-host. Each takes the words after its own name and returns the
// process exit status.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

// Exit statuses shared by the subcommands.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Ctrl-C (or SIGTERM, SIGHUP) before a recording began: nothing was written.
constexpr int kExitInterrupted = 130;

int runRecord(const std::vector<std::string>& args);
int runInspect(const std::vector<std::string>& args);
int runExport(const std::vector<std::string>& args);
int runAdapters(const std::vector<std::string>& args);
int runReplay(const std::vector<std::string>& args);
int runImportDbc(const std::vector<std::string>& args);
int runPlot(const std::vector<std::string>& args);
// Opens the settings window for a plug-in path (or the default one); supplied by the
// program, which alone knows whether it was built with a window.
using ConfigGuiLauncher = std::function<int(const std::optional<std::string>& pluginPath)>;
int runConfig(const std::vector<std::string>& args, const ConfigGuiLauncher& launchGui);

}  // namespace host
