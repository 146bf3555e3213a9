// Helpers of the host tests: define a small session and read a session file back.
#pragma once

#include <cstdint>
#include <string>

#include "store/session_store.h"
#include "store/sqlite_db.h"

namespace host::testing {

// One-value queries on a session file, its samples in the row form (session_rows.h).
int64_t queryInt(const std::string& path, const std::string& sql);
std::string queryText(const std::string& path, const std::string& sql);
bool queryIsNull(const std::string& path, const std::string& sql);

// Defines conversion "Conv_<id>" (factor, offset), parameter "P<id>" and declares
// channel `id` of `typeCode`.
void defineChannel(SessionStore& store, uint32_t id, uint32_t typeCode, double factor,
                   double offset, uint64_t periodNs = 10'000'000);

}  // namespace host::testing
