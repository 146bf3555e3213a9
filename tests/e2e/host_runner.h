// Runs the cds-host program as a user would, for tests of its command line.
#pragma once

#include <string>

namespace e2e {

// Runs cds-host with `arguments` (shell words); returns its exit status and puts its
// standard output and error in `output` - or only its standard error when
// `stdoutFile` names a file for the standard output.
int runHost(const std::string& arguments, std::string& output, const std::string& stdoutFile = "");

}  // namespace e2e
