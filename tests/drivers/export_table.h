// The names a shared library exports, read from its export table (the ELF dynamic symbol
// table as `nm -D --defined-only` lists it, or a PE export directory), so tests can check an
// export table is exactly as meant.
#pragma once

#include <set>
#include <string>

namespace cansimtest {

// Defined global and weak symbols of the library at `path`; `error` set on failure.
std::set<std::string> definedExports(const std::string& path, std::string& error);

}  // namespace cansimtest
