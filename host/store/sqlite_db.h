// A thin RAII layer over SQLite: one connection, prepared statements with bound
// parameters only. No SQL text is ever built from values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace host {

class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Statement;

class Database {
  public:
    enum class Mode { CreateNew, ReadOnly, ReadWrite };
    // CreateNew opens a file that the caller has just created empty; ReadOnly an existing
    // session, ReadWrite one to add to. Throws StoreError. One thread at a time may use a
    // connection and its statements.
    Database(const std::string& path, Mode mode);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs constant SQL (schema, pragmas, transaction control). Throws StoreError.
    void exec(const char* sql);
    Statement prepare(std::string_view sql);
    std::string lastError() const;
    sqlite3* handle() { return m_db; }

  private:
    sqlite3* m_db = nullptr;
};

class Statement {
  public:
    Statement(Database& db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    // Parameters count from 1, as SQLite numbers them.
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::optional<double> value);
    Statement& bindBlob(int index, const void* data, size_t size);
    Statement& bindNull(int index);

    // Runs a statement that returns no rows, then resets it for the next use.
    void run();
    // Steps once: true while a row is available.
    bool step();

    bool isNull(int column) const;
    // The column holds a REAL (not an INTEGER, text or NULL).
    bool isReal(int column) const;
    int64_t columnInt(int column) const;
    double columnDouble(int column) const;
    std::string columnText(int column) const;
    // The bytes of a column, valid until the next step; empty for NULL.
    std::span<const uint8_t> columnBlob(int column) const;

  private:
    void check(int rc, const char* what);
    sqlite3_stmt* m_stmt = nullptr;
    Database* m_db;
};

}  // namespace host
