// Why a data source refused to start, in words a user can act on: its own log line for
// a missing parameter file is about the channel choice, and for a driver library that
// does not load it names no folder. The host checks the settings the data source read
// (from the profile) and looks for the driver libraries where the data source does.
#pragma once

#include <string>
#include <vector>

namespace host {

// One line per problem found; empty when the settings look usable. `pluginPath` is the
// plug-in's file: the data source also looks for driver libraries beside it.
std::vector<std::string> diagnoseRefusedStart(const std::string& pluginPath);

}  // namespace host
