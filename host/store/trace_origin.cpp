// The trace_origin table of replayed sessions.
#include "store/trace_origin.h"

namespace host {

void writeTraceOrigin(const std::string& sessionPath, const TraceOrigin& origin) {
    Database db(sessionPath, Database::Mode::ReadWrite);
    // One transaction: one sync of the file instead of three.
    db.exec("BEGIN");
    db.exec(
        "CREATE TABLE IF NOT EXISTS trace_origin(start_utc_ns INTEGER, host_time_ns INTEGER, "
        "trace TEXT)");
    db.exec("DELETE FROM trace_origin");
    db.prepare("INSERT INTO trace_origin(start_utc_ns, host_time_ns, trace) VALUES(?,?,?)")
        .bind(1, origin.startUtcNs)
        .bind(2, origin.hostTimeNs)
        .bind(3, origin.trace)
        .run();
    db.exec("COMMIT");
}

std::optional<TraceOrigin> readTraceOrigin(Database& db) {
    Statement exists =
        db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'trace_origin'");
    if (!exists.step()) {
        return std::nullopt;
    }
    Statement row = db.prepare("SELECT start_utc_ns, host_time_ns, trace FROM trace_origin");
    if (!row.step() || row.isNull(0) || row.isNull(1)) {
        return std::nullopt;
    }
    return TraceOrigin{row.columnInt(0), row.columnInt(1), row.columnText(2)};
}

}  // namespace host
