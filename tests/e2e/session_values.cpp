// Reads a session file's samples back as text.
#include "session_values.h"

#include "session_rows.h"

namespace e2e {

std::string decodedValues(const std::string& sessionPath) {
    const auto db = testsupport::openSessionRows(sessionPath);
    host::Statement values = db->prepare(
        "SELECT name, group_concat(value, ' ') FROM (SELECT c.name AS name, s.value AS value "
        "FROM samples s JOIN channels c USING(channel_id) ORDER BY c.name, s.time_ns) "
        "GROUP BY name ORDER BY name");
    std::string text;
    while (values.step()) {
        text += values.columnText(0) + "=" + values.columnText(1) + ";";
    }
    return text;
}

}  // namespace e2e
