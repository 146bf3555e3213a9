// SQLite connection and statement wrappers of the session store.
#include "store/sqlite_db.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <climits>
#include <cstring>
#include <string>

namespace host {
namespace {

// SQLite's allocation statistics take one process-wide lock on every allocation, and a
// row insert allocates several times: a good part of the writer's time. Nothing here reads
// them. The setting must come before SQLite initialises; if something in the process
// initialised it first, it is refused and nothing changes.
void configureSqliteOnce() {
    static const int once = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)once;
}

// SQLite words every failed write alike ("disk I/O error") and often keeps no system error
// for it. A write refused at the file-size limit (EFBIG, SIGXFSZ being ignored) is the one
// a user can act on, so the limit is named when there is one.
std::string withSystemReason(sqlite3* db, std::string text) {
    if (db == nullptr || (sqlite3_extended_errcode(db) & 0xFF) != SQLITE_IOERR) {
        return text;
    }
    if (const int error = sqlite3_system_errno(db); error != 0) {
        return text + " (" + std::strerror(error) + ")";
    }
    rlimit limit{};
    if (sqlite3_extended_errcode(db) == SQLITE_IOERR_WRITE &&
        getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        text +=
            " (files are limited to " + std::to_string(limit.rlim_cur) + " bytes here: ulimit -f)";
    }
    return text;
}

}  // namespace

Database::Database(const std::string& path, Mode mode) {
    configureSqliteOnce();
    // NOMUTEX: a connection is used by one thread at a time (the session store holds its
    // own lock around every use), so SQLite's lock on each call would only cost time.
    const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                      SQLITE_OPEN_NOMUTEX;
    // NOFOLLOW: a session path that is a symbolic link is refused rather than written
    // through.
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        const std::string text = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError("cannot open '" + path + "': " + text);
    }
    sqlite3_busy_timeout(m_db, 2000);
}

Database::~Database() {
    sqlite3_close_v2(m_db);
}

void Database::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? withSystemReason(m_db, message) : lastError();
        sqlite3_free(message);
        throw StoreError(text);
    }
}

Statement Database::prepare(std::string_view sql) {
    return Statement(*this, sql);
}

std::string Database::lastError() const {
    return withSystemReason(m_db, sqlite3_errmsg(m_db));
}

Statement::Statement(Database& db, std::string_view sql) : m_db(&db) {
    if (sql.size() > INT_MAX) {
        throw StoreError("statement too long");
    }
    check(
        sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr),
        "prepare");
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement&& other) noexcept : m_stmt(other.m_stmt), m_db(other.m_db) {
    other.m_stmt = nullptr;
}

void Statement::check(int rc, const char* what) {
    if (rc != SQLITE_OK) {
        throw StoreError(std::string(what) + ": " + m_db->lastError());
    }
}

Statement& Statement::bind(int index, int64_t value) {
    check(sqlite3_bind_int64(m_stmt, index, value), "bind");
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check(sqlite3_bind_double(m_stmt, index, value), "bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    if (text.size() > INT_MAX) {
        throw StoreError("text too long");
    }
    check(sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT),
          "bind");
    return *this;
}

Statement& Statement::bind(int index, std::optional<double> value) {
    return value ? bind(index, *value) : bindNull(index);
}

Statement& Statement::bindBlob(int index, const void* data, size_t size) {
    if (size > INT_MAX) {
        throw StoreError("blob too long");
    }
    check(sqlite3_bind_blob(m_stmt, index, data, static_cast<int>(size), SQLITE_TRANSIENT), "bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    check(sqlite3_bind_null(m_stmt, index), "bind");
    return *this;
}

void Statement::run() {
    const int rc = sqlite3_step(m_stmt);
    sqlite3_reset(m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw StoreError("step: " + m_db->lastError());
    }
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc != SQLITE_DONE) {
        throw StoreError("step: " + m_db->lastError());
    }
    return false;
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

bool Statement::isReal(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_FLOAT;
}

int64_t Statement::columnInt(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::columnDouble(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

std::string Statement::columnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

std::span<const uint8_t> Statement::columnBlob(int column) const {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return bytes != nullptr && size > 0 ? std::span(bytes, static_cast<size_t>(size))
                                        : std::span<const uint8_t>();
}

}  // namespace host
