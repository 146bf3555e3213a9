// Where a replayed session's time line sits on the calendar: the trace's own start time
// (candump's epoch stamps, an ASC "date" header, a TRC start time) tied to the host time
// of the trace's first frame. The replay adds it to the session file as one row of the
// table trace_origin; `export --utc` then writes the trace's times of day, not the replay's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/sqlite_db.h"

namespace host {

struct TraceOrigin {
    int64_t startUtcNs = 0;  // the trace's first frame, ns since the epoch
    int64_t hostTimeNs = 0;  // the host time that frame stands at
    std::string trace;       // the trace's file name
};

// Adds the origin to a closed session file; throws StoreError.
void writeTraceOrigin(const std::string& sessionPath, const TraceOrigin& origin);
// The origin of a session, none for one that was not replayed from a dated trace.
std::optional<TraceOrigin> readTraceOrigin(Database& db);

}  // namespace host
