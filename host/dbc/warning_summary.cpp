// Grouping warnings by kind.
#include "dbc/warning_summary.h"

#include <cctype>
#include <fstream>
#include <map>

namespace host {
namespace {

std::string kindOf(const std::string& warning) {
    const size_t subjectEnd = warning.find(": ");
    std::string what = subjectEnd == std::string::npos ? warning : warning.substr(subjectEnd + 2);
    // "line 12: ..." from a DBC: the statement's own text follows.
    if (what.rfind("line ", 0) == 0 && what.find(": ") != std::string::npos) {
        what = what.substr(what.find(": ") + 2);
    }
    what = what.substr(0, what.find_first_of(":;"));
    std::string kind;
    for (const char c : what) {
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            if (kind.empty() || kind.back() != '#') {
                kind += '#';
            }
        } else {
            kind += c;
        }
    }
    return kind;
}

}  // namespace

std::vector<WarningKind> warningKinds(const std::vector<std::string>& warnings) {
    std::vector<WarningKind> kinds;
    std::map<std::string, size_t> index;
    for (const std::string& warning : warnings) {
        const std::string kind = kindOf(warning);
        const auto [at, added] = index.emplace(kind, kinds.size());
        if (added) {
            kinds.push_back({kind, warning, 0});
        }
        ++kinds[at->second].count;
    }
    return kinds;
}

void printWarningKinds(std::FILE* out, const std::vector<std::string>& warnings) {
    for (const WarningKind& kind : warningKinds(warnings)) {
        if (kind.count == 1) {
            std::fprintf(out, "warning: %s\n", kind.first.c_str());
        } else {
            std::fprintf(out, "warning: %zu x %s (first: %s)\n", kind.count, kind.kind.c_str(),
                         kind.first.c_str());
        }
    }
}

bool writeWarnings(const std::string& path, const std::vector<std::string>& warnings) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& warning : warnings) {
        out << warning << '\n';
    }
    return static_cast<bool>(out.flush());
}

}  // namespace host
