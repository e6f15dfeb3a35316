#pragma once

#include "base/SqlValue.h"

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tirn {

// One prepared statement. Values only ever reach SQLite through `bind`: SQL text is
// never assembled from values.
class SqliteStatement {
public:
    enum class Step { row, done, error };

    SqliteStatement() = default;
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return m_stmt != nullptr; }

    // Positions are 1-based, as in SQLite. False when SQLite refuses the value.
    bool bind(int position, const SqlValue& value);
    bool bindAll(const std::vector<SqlValue>& values);

    Step step();
    // Forgets the previous run and its bindings so the statement can run again.
    void reset();

    int columnCount() const;
    SqlValue column(int index) const; // 0-based
    std::vector<SqlValue> row() const;

    int lastResultCode() const { return m_lastCode; }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    int m_lastCode = 0;
};

} // namespace tirn
