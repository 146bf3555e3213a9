// Runs the cds-host program as a user would, for tests of its command line.
#pragma once

#include <string>

namespace e2e {

// Runs cds-host with `arguments` (shell words); returns its exit status and puts its
// standard output and error in `output`.
int runHost(const std::string& arguments, std::string& output);

}  // namespace e2e
