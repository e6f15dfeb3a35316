#pragma once

#include <QString>
#include <QStringList>

#include <sqlite3.h>

namespace tirn::test {

// Records the text of every statement a connection runs while it lives (as SQLite sees it
// before binding), to show that values never become SQL text.
class StatementTrace {
public:
    explicit StatementTrace(sqlite3* db) : m_db(db)
    {
        sqlite3_trace_v2(
            m_db, SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void*, void* x) -> int {
                static_cast<QStringList*>(ctx)->append(QString::fromUtf8(static_cast<const char*>(x)));
                return 0;
            },
            &statements);
    }
    ~StatementTrace() { stop(); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    void stop() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }

    QStringList statements;

private:
    sqlite3* m_db;
};

} // namespace tirn::test
