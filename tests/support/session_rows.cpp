// The row form of a session's samples for the tests' SQL (see session_rows.h).
#include "session_rows.h"

#include "store/session_reader.h"

namespace testsupport {

std::unique_ptr<host::Database> openSessionRows(const std::string& path) {
    auto db = std::make_unique<host::Database>(path, host::Database::Mode::ReadOnly);
    db->exec(
        "CREATE TEMP TABLE samples(channel_id INTEGER, time_ns INTEGER, raw, value REAL);"
        "BEGIN");
    host::Statement insert =
        db->prepare("INSERT INTO temp.samples(channel_id, time_ns, raw, value) VALUES(?,?,?,?)");
    host::SessionReader reader(path);
    uint32_t channel = 0;
    reader.forEachSample([&](const host::ChannelSummary& c) { channel = c.channelId; },
                         [&](const host::SampleRow& row) {
                             insert.bind(1, static_cast<int64_t>(channel)).bind(2, row.timeNs);
                             if (!row.rawValue) {
                                 insert.bindNull(3);
                             } else if (row.rawValue->isFloat) {
                                 insert.bind(3, row.rawValue->real);
                             } else {
                                 insert.bind(3, row.rawValue->integer);
                             }
                             insert.bind(4, row.value).run();
                         });
    db->exec("COMMIT");
    return db;
}

}  // namespace testsupport
