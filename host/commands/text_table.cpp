#include "commands/text_table.h"

#include <algorithm>

namespace host {

std::string formatTable(const std::vector<TableRow>& rows, std::size_t leftAligned) {
    std::vector<std::size_t> widths;
    for (const TableRow& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    std::string text;
    for (const TableRow& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string pad(widths[i] - row[i].size(), ' ');
            line += i < leftAligned ? row[i] + pad : pad + row[i];
            line += i + 1 < row.size() ? "  " : "";
        }
        // Trailing padding of the last left-aligned column is noise in a terminal.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

}  // namespace host
