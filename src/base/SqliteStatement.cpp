/*
 * Moves values between SqlValue and one prepared SQLite statement. A run binds its values, calls
 * `step` until it returns done or error, reads the columns after each row, and needs `reset`
 * before new values can be bound. `bind` and `step` leave their result code in m_lastCode, which
 * `reset` and the column readers do not touch. The object owns the statement and finalizes it; the
 * connection is only borrowed, to read error codes.
 */
#include "base/SqliteStatement.h"

#include <utility>

#include <sqlite3.h>

namespace tirn {

SqliteStatement::~SqliteStatement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)),
      m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_lastCode(other.m_lastCode)
{
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    // Without this check a self-move would finalize the statement and then keep the dead pointer.
    if (this != &other) {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_lastCode = other.m_lastCode;
    }
    return *this;
}

bool SqliteStatement::bind(int position, const SqlValue& value)
{
    // Stays only when no branch takes the value, which then counts as refused.
    int rc = SQLITE_MISUSE;
    if (std::holds_alternative<std::monostate>(value)) {
        rc = sqlite3_bind_null(m_stmt, position);
    } else if (const auto* i = std::get_if<qint64>(&value)) {
        rc = sqlite3_bind_int64(m_stmt, position, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(m_stmt, position, *d);
    } else if (const auto* s = std::get_if<QString>(&value)) {
        // These bytes die with this branch, so SQLITE_TRANSIENT has SQLite copy them during the
        // call.
        const QByteArray utf8 = s->toUtf8();
        // A null QString is still text (empty), never SQL NULL.
        rc = sqlite3_bind_text64(m_stmt, position, utf8.isNull() ? "" : utf8.constData(),
                                 static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const auto* b = std::get_if<QByteArray>(&value)) {
        // A zero-length blob must still be a blob, not NULL: bind_zeroblob keeps that apart.
        rc = b->isEmpty() ? sqlite3_bind_zeroblob(m_stmt, position, 0)
                          : sqlite3_bind_blob64(m_stmt, position, b->constData(),
                                                static_cast<sqlite3_uint64>(b->size()), SQLITE_TRANSIENT);
    }
    m_lastCode = rc;
    return rc == SQLITE_OK;
}

bool SqliteStatement::bindAll(const std::vector<SqlValue>& values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        // values[0] goes to position 1. The first refusal stops the loop and leaves the earlier
        // values bound.
        if (!bind(static_cast<int>(i) + 1, values[i]))
            return false;
    }
    return true;
}

SqliteStatement::Step SqliteStatement::step()
{
    m_lastCode = sqlite3_step(m_stmt);
    if (m_lastCode == SQLITE_ROW)
        return Step::row;
    if (m_lastCode == SQLITE_DONE)
        return Step::done;
    // The extended code tells causes apart, such as 2067 (unique constraint) instead of plain 19.
    // It is read at once, since a later call on the connection can replace it.
    m_lastCode = sqlite3_extended_errcode(m_db);
    return Step::error;
}

void SqliteStatement::reset()
{
    // sqlite3_reset keeps the bindings, hence the second call: a parameter not bound in the next
    // run is then NULL, not the old value.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

SqlValue SqliteStatement::column(int index) const
{
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_INTEGER:
        return static_cast<qint64>(sqlite3_column_int64(m_stmt, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, index);
    case SQLITE_TEXT: {
        // The text is fetched before its size, so that the byte count is that of the UTF-8 form.
        // Passing the size keeps text beyond an embedded zero character.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, index));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, index));
        const int size = sqlite3_column_bytes(m_stmt, index);
        // SQLite gives a null pointer for an empty blob; QByteArray("") is empty without being
        // null.
        return size > 0 ? QByteArray(data, size) : QByteArray("");
    }
    default:
        return std::monostate{};
    }
}

std::vector<SqlValue> SqliteStatement::row() const
{
    std::vector<SqlValue> values;
    const int n = columnCount();
    values.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        values.push_back(column(i));
    return values;
}

} // namespace tirn
