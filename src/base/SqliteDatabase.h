#pragma once

#include "base/Expected.h"
#include "base/SqlValue.h"
#include "base/SqliteStatement.h"
#include "base/StoreError.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3;

namespace tirn {

// One connection to one SQLite file, in WAL mode with a busy time-out, so that several
// connections (in this process or another) see each other's commits. SQL text given to
// this class is always a constant of the program; values go through bound parameters.
class SqliteDatabase {
public:
    using Rows = std::vector<std::vector<SqlValue>>;

    // `readOnly`: an existing file only (never created), and the connection refuses writes.
    // `exclusive`: read-write, and the file is locked for this connection alone from its first
    // write until it closes (a file that only its one owner uses, such as a journal); a path
    // that is a symbolic link is refused.
    enum class Access { readWrite, readOnly, exclusive };

    static constexpr int defaultBusyTimeoutMs = 10000;

    static Expected<std::unique_ptr<SqliteDatabase>, StoreError> open(const QString& path,
                                                                      int busyTimeoutMs = defaultBusyTimeoutMs,
                                                                      Access access = Access::readWrite);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    const QString& path() const { return m_path; }

    // Runs statements that take no values (schema, transactions, pragmas).
    Expected<void, StoreError> exec(const QString& sql, StoreError::Code code = StoreError::Code::readFailed);
    // Runs one statement with bound values to its end.
    Expected<void, StoreError> execute(const QString& sql, const std::vector<SqlValue>& values,
                                       StoreError::Code code = StoreError::Code::saveFailed);
    Expected<Rows, StoreError> query(const QString& sql, const std::vector<SqlValue>& values = {});
    // Hands the rows over one at a time until `row` returns false (the rest is never read).
    // `row` must not run this same statement again.
    Expected<void, StoreError> forEachRow(const QString& sql, const std::vector<SqlValue>& values,
                                          const std::function<bool(std::vector<SqlValue>&&)>& row);

    // A statement kept prepared for the life of the connection, reset and unbound.
    Expected<SqliteStatement*, StoreError> cached(const QString& sql,
                                                  StoreError::Code code = StoreError::Code::readFailed);

    // BEGIN IMMEDIATE: takes the write lock up front. Within a transaction already open, a
    // savepoint instead: its commit releases it into the outer transaction, its rollback undoes
    // only what was done since.
    Expected<void, StoreError> begin();
    Expected<void, StoreError> commit();
    void rollback();
    bool inTransaction() const;

    qint64 lastInsertRowId() const;
    int changes() const;

    Expected<int, StoreError> userVersion();
    Expected<void, StoreError> setUserVersion(int version);

    // Folds the write-ahead log into the main file (before the file is copied or moved).
    Expected<void, StoreError> checkpoint();
    // Lets go of the page cache's memory the connection is not using (it fills up again as
    // reads need it). The connection's thread.
    void releaseCacheMemory();
    // A consistent copy of the whole database into another file (sqlite3_backup).
    Expected<void, StoreError> backupTo(const QString& destinationPath);

    // While another connection holds the file, the connection waits for it up to the busy
    // time-out of `open`, trying again every few milliseconds; from now on it gives up as
    // soon as `giveUp` says true (a worker asked to stop), checked on the thread that uses
    // the connection.
    void giveUpWaitingWhen(std::function<bool()> giveUp);
    // Whether that `giveUp` says true now: a long series of writes stops between two of them.
    bool givingUp() const { return m_giveUp && m_giveUp(); }
    // Whether a connection of this process waits in `begin` for a file's write lock: a long
    // series of background writes lets it go first.
    static bool writerWaiting();
    // The busy time-out from now on.
    void setBusyTimeout(int milliseconds) { m_busyTimeoutMs = milliseconds; }
    // From now on `begin` gives up at once while another connection holds the file's write lock,
    // rather than wait for it (reads still wait out the busy time-out): for a connection of the
    // main thread, which must never wait for another writer.
    void neverWaitForTheWriteLock() { m_waitsForTheWriteLock = false; }

    StoreError error(StoreError::Code code, const QString& context = {}) const;
    sqlite3* handle() const { return m_db; }

    // Identifiers in SQL come from the program's record declarations, never from data;
    // this check keeps a mistyped declaration from producing odd SQL.
    static bool isPlainIdentifier(const QString& name);
    static QString quoted(const QString& identifier);

private:
    SqliteDatabase(sqlite3* db, QString path, int busyTimeoutMs)
        : m_db(db), m_path(std::move(path)), m_busyTimeoutMs(busyTimeoutMs)
    {
    }
    static int waitWhileBusy(void* database, int attempts);

    sqlite3* m_db = nullptr;
    QString m_path;
    QHash<QString, std::shared_ptr<SqliteStatement>> m_cache;
    int m_savepoints = 0; // savepoints `begin` opened and not yet released
    int m_busyTimeoutMs = 0;
    std::function<bool()> m_giveUp;
    QElapsedTimer m_busySince;
    bool m_waitsForTheWriteLock = true;
    bool m_beginning = false; // in `begin`, asking for the write lock
};

} // namespace tirn
