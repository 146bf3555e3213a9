// The names a shared library exports, read from its ELF dynamic symbol table (what
// `nm -D --defined-only` lists), so tests can check an export table is exactly as meant.
#pragma once

#include <set>
#include <string>

namespace cansimtest {

// Defined global and weak symbols of the library at `path`; `error` set on failure.
std::set<std::string> definedExports(const std::string& path, std::string& error);

}  // namespace cansimtest
