// Plain-text tables for the command line: columns as wide as their widest cell, two
// spaces apart.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace host {

using TableRow = std::vector<std::string>;

// The first `leftAligned` columns (names) are left-aligned, the rest (numbers) right-aligned.
// One line per row, each ending in '\n'.
std::string formatTable(const std::vector<TableRow>& rows, std::size_t leftAligned);

}  // namespace host
