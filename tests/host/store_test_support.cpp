#include "store_test_support.h"

#include "session_rows.h"

namespace host::testing {

int64_t queryInt(const std::string& path, const std::string& sql) {
    const auto db = testsupport::openSessionRows(path);
    Statement s = db->prepare(sql);
    return s.step() ? s.columnInt(0) : -1;
}

std::string queryText(const std::string& path, const std::string& sql) {
    const auto db = testsupport::openSessionRows(path);
    Statement s = db->prepare(sql);
    return s.step() ? s.columnText(0) : std::string("<no row>");
}

bool queryIsNull(const std::string& path, const std::string& sql) {
    const auto db = testsupport::openSessionRows(path);
    Statement s = db->prepare(sql);
    return s.step() && s.isNull(0);
}

void defineChannel(SessionStore& store, uint32_t id, uint32_t typeCode, double factor,
                   double offset, uint64_t periodNs) {
    const std::string n = std::to_string(id);
    store.defineConversion({"Conv_" + n, "unit" + n, "%d", {0.0, factor, offset, 0.0, 0.0, 1.0}});
    ParameterDef p;
    p.identifier = "P" + n;
    p.conversion = "Conv_" + n;
    p.name = "Param " + n;
    p.typeCode = typeCode;
    p.group = "Group";
    store.defineParameter(p);
    store.declareChannels({{id, "P" + n, typeCode, periodNs, 2}});
}

}  // namespace host::testing
