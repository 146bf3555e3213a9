// Warnings by kind: a DBC import can warn about hundreds of signals, which would bury the
// result. One line per kind with its count and first case is printed; the details go to a
// file or, with --verbose, to standard error in full.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace host {

struct WarningKind {
    std::string kind;   // the warning with its subject taken off, numbers as '#'
    std::string first;  // the first warning of the kind, whole
    size_t count = 0;
};

// Warnings look like "message X (0x123) signal Y: what happened"; the kind is what
// happened up to its first ':' or ';'.
std::vector<WarningKind> warningKinds(const std::vector<std::string>& warnings);

// "warning: 12 x value table not carried over (first: message ...)" per kind on `out`.
void printWarningKinds(std::FILE* out, const std::vector<std::string>& warnings);

// Writes every warning, one a line, to `path`; false when it cannot.
bool writeWarnings(const std::string& path, const std::vector<std::string>& warnings);

}  // namespace host
