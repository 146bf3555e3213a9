// A session file opened for SQL in the row form of its first version: the samples, read
// through the host's session reader (so of either file version), as the temporary table
// `samples(channel_id, time_ns, raw, value)`, which stands in front of anything of that name
// in the file. Rows are channel by channel in id order, each channel's in time order (ties in
// the order they were stored), so `rowid` orders the samples of one channel as stored.
#pragma once

#include <memory>
#include <string>

#include "store/sqlite_db.h"

namespace testsupport {

std::unique_ptr<host::Database> openSessionRows(const std::string& path);

}  // namespace testsupport
