#include "base/SqliteDatabase.h"

#include <QFileInfo>

#include <atomic>
#include <mutex>

#include <sqlite3.h>

namespace tirn {

namespace {

// Connections of this process waiting for a file's write lock in `begin`.
std::atomic<int> writersBeginning{0};

StoreError makeError(sqlite3* db, StoreError::Code code, const QString& context)
{
    StoreError e;
    e.code = code;
    e.sqliteCode = db ? sqlite3_extended_errcode(db) : SQLITE_ERROR;
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    e.message = context.isEmpty() ? message : context + QStringLiteral(": ") + message;
    return e;
}
// What a statement that may stop half-way (an update of a long text's parts, with the search
// index's triggers) keeps of the pages it changes, to undo them, stays in memory up to this size
// rather than in a temporary file from its 64 KB: a key typed into a long note changes a few
// dozen pages, and wrote as many again into the temporary folder. Beyond it (a pass's statement
// over a whole history) it still goes to a file, so no statement holds more memory than this.
// No more than 128 KB: this library's version keeps its in-memory journal in pieces of this
// size, and fails a statement with "disk full" when it moves a larger piece into the file.
// Temporary tables and sorts stay in files: in memory they would grow without bound.
constexpr int statementJournalInMemory = 128 * 1024;

// Settings of the library itself, made once, before its first connection.
void configureLibrary()
{
    static std::once_flag configured;
    std::call_once(configured, [] {
        // Refused only when the library was started already (another part of the process
        // opened a file first): the default is kept then.
        (void)sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, statementJournalInMemory);
    });
}

} // namespace

Expected<std::unique_ptr<SqliteDatabase>, StoreError> SqliteDatabase::open(const QString& path, int busyTimeoutMs,
                                                                           Access access)
{
    configureLibrary();
    sqlite3* db = nullptr;
    // A reader still opens the file read-write: a WAL reader must be able to set up the
    // shared-memory index. `query_only` below keeps it from writing anything else. A file that
    // one owner keeps for itself is never reached through a link: another program's file in its
    // place would be written (its journal mode changed, for a start).
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX
        | (access != Access::readOnly ? SQLITE_OPEN_CREATE : 0)
        | (access == Access::exclusive ? SQLITE_OPEN_NOFOLLOW : 0);
    const int rc = sqlite3_open_v2(QFileInfo(path).absoluteFilePath().toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        StoreError e = makeError(db, StoreError::Code::openFailed, QFileInfo(path).fileName());
        sqlite3_close_v2(db);
        return unexpected(e);
    }
    sqlite3_extended_result_codes(db, 1);
    std::unique_ptr<SqliteDatabase> database(new SqliteDatabase(db, path, busyTimeoutMs));
    sqlite3_busy_handler(db, &SqliteDatabase::waitWhileBusy, database.get());
    const QString name = QFileInfo(path).fileName();
    // Before the file is first read: the lock is then kept, and the write-ahead log's index lives
    // in this connection's memory rather than in a file others could open.
    if (access == Access::exclusive) {
        if (auto r = database->query(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")); !r) {
            StoreError e = r.error();
            e.code = StoreError::Code::openFailed;
            return unexpected(e);
        }
    }

    // A file that is not a database (or is damaged in its header) fails here, before
    // anything is written to it.
    if (auto probe = database->query(QStringLiteral("SELECT count(*) FROM sqlite_master")); !probe) {
        StoreError e = probe.error();
        e.code = StoreError::Code::openFailed;
        e.message = name + QStringLiteral(": ") + e.message;
        return unexpected(e);
    }
    auto mode = database->query(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!mode) {
        StoreError e = mode.error();
        e.code = StoreError::Code::openFailed;
        e.message = name + QStringLiteral(": ") + e.message;
        return unexpected(e);
    }
    if (mode->empty() || mode->front().empty() || !std::holds_alternative<QString>(mode->front().front())
        || std::get<QString>(mode->front().front()).compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
        return unexpected(
            StoreError{StoreError::Code::openFailed, 0, name + QStringLiteral(": journal mode WAL refused")});
    }
    // FULL: a commit survives a power loss, not only a crash of the process.
    if (auto r = database->exec(QStringLiteral("PRAGMA synchronous=FULL"), StoreError::Code::openFailed); !r)
        return unexpected(r.error());
    // Passes over a whole history touch every index of a table: with SQLite's default 2 MB
    // of page cache they read the same index pages back from the file again and again. A reader
    // is opened for one read (a screen's page, a search, an export's walk) that goes through the
    // file once: a smaller cache serves it as well, and a screen's reads at once stay small.
    const QString cacheSize = access == Access::readOnly ? QStringLiteral("PRAGMA cache_size=-8192")
                                                         : QStringLiteral("PRAGMA cache_size=-32768");
    if (auto r = database->exec(cacheSize, StoreError::Code::openFailed); !r)
        return unexpected(r.error());
    if (access == Access::readOnly) {
        if (auto r = database->exec(QStringLiteral("PRAGMA query_only=1"), StoreError::Code::openFailed); !r)
            return unexpected(r.error());
    }
    return database;
}

SqliteDatabase::~SqliteDatabase()
{
    m_cache.clear();
    sqlite3_close_v2(m_db);
}

void SqliteDatabase::giveUpWaitingWhen(std::function<bool()> giveUp)
{
    m_giveUp = std::move(giveUp);
}

int SqliteDatabase::waitWhileBusy(void* database, int attempts)
{
    auto* self = static_cast<SqliteDatabase*>(database);
    if (attempts == 0)
        self->m_busySince.start();
    if (self->m_beginning && !self->m_waitsForTheWriteLock)
        return 0;
    if ((self->m_giveUp && self->m_giveUp()) || self->m_busySince.elapsed() >= self->m_busyTimeoutMs)
        return 0;
    // Short waits, unlike SQLite's own time-out that comes to sleep 100 ms at a time: the file
    // is taken soon after it is let go, and a stop is seen soon.
    sqlite3_sleep(attempts < 5 ? 1 : 3);
    return 1;
}

bool SqliteDatabase::writerWaiting()
{
    return writersBeginning.load() > 0;
}

StoreError SqliteDatabase::error(StoreError::Code code, const QString& context) const
{
    return makeError(m_db, code, context);
}

Expected<void, StoreError> SqliteDatabase::exec(const QString& sql, StoreError::Code code)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        StoreError e{code, sqlite3_extended_errcode(m_db),
                     message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc))};
        sqlite3_free(message);
        return unexpected(e);
    }
    return {};
}

Expected<SqliteStatement*, StoreError> SqliteDatabase::cached(const QString& sql, StoreError::Code code)
{
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v3(m_db, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               nullptr)
            != SQLITE_OK) {
            return unexpected(makeError(m_db, code, {}));
        }
        it = m_cache.insert(sql, std::make_shared<SqliteStatement>(m_db, stmt));
    }
    it.value()->reset();
    return it.value().get();
}

Expected<void, StoreError> SqliteDatabase::execute(const QString& sql, const std::vector<SqlValue>& values,
                                                   StoreError::Code code)
{
    auto stmt = cached(sql, code);
    if (!stmt)
        return unexpected(stmt.error());
    SqliteStatement* s = *stmt;
    if (!s->bindAll(values))
        return unexpected(makeError(m_db, code, {}));
    SqliteStatement::Step step;
    while ((step = s->step()) == SqliteStatement::Step::row) {}
    if (step == SqliteStatement::Step::error) {
        StoreError e = makeError(m_db, code, {});
        s->reset();
        return unexpected(e);
    }
    s->reset();
    return {};
}

Expected<SqliteDatabase::Rows, StoreError> SqliteDatabase::query(const QString& sql,
                                                                 const std::vector<SqlValue>& values)
{
    Rows rows;
    auto read = forEachRow(sql, values, [&rows](std::vector<SqlValue>&& row) {
        rows.push_back(std::move(row));
        return true;
    });
    if (!read)
        return unexpected(read.error());
    return rows;
}

Expected<void, StoreError> SqliteDatabase::forEachRow(const QString& sql, const std::vector<SqlValue>& values,
                                                      const std::function<bool(std::vector<SqlValue>&&)>& row)
{
    auto stmt = cached(sql, StoreError::Code::readFailed);
    if (!stmt)
        return unexpected(stmt.error());
    SqliteStatement* s = *stmt;
    if (!s->bindAll(values))
        return unexpected(makeError(m_db, StoreError::Code::readFailed, {}));
    SqliteStatement::Step step;
    while ((step = s->step()) == SqliteStatement::Step::row) {
        if (!row(s->row())) {
            s->reset();
            return {};
        }
    }
    if (step == SqliteStatement::Step::error) {
        StoreError e = makeError(m_db, StoreError::Code::readFailed, {});
        s->reset();
        return unexpected(e);
    }
    s->reset();
    return {};
}

Expected<void, StoreError> SqliteDatabase::begin()
{
    if (sqlite3_get_autocommit(m_db)) {
        ++writersBeginning;
        m_beginning = true;
        auto begun = exec(QStringLiteral("BEGIN IMMEDIATE"), StoreError::Code::saveFailed);
        m_beginning = false;
        --writersBeginning;
        return begun;
    }
    // Inside a transaction already open: a savepoint that the outer transaction commits or
    // undoes with the rest.
    if (auto r = exec(QStringLiteral("SAVEPOINT nested"), StoreError::Code::saveFailed); !r)
        return r;
    ++m_savepoints;
    return {};
}

Expected<void, StoreError> SqliteDatabase::commit()
{
    if (m_savepoints == 0 || sqlite3_get_autocommit(m_db)) {
        m_savepoints = 0;
        return exec(QStringLiteral("COMMIT"), StoreError::Code::saveFailed);
    }
    --m_savepoints;
    return exec(QStringLiteral("RELEASE nested"), StoreError::Code::saveFailed);
}

void SqliteDatabase::rollback()
{
    if (m_savepoints > 0 && !sqlite3_get_autocommit(m_db)) {
        --m_savepoints;
        (void)exec(QStringLiteral("ROLLBACK TO nested"), StoreError::Code::saveFailed);
        (void)exec(QStringLiteral("RELEASE nested"), StoreError::Code::saveFailed);
        return;
    }
    m_savepoints = 0;
    if (!sqlite3_get_autocommit(m_db))
        exec(QStringLiteral("ROLLBACK"), StoreError::Code::saveFailed);
}

bool SqliteDatabase::inTransaction() const
{
    return !sqlite3_get_autocommit(m_db);
}

qint64 SqliteDatabase::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteDatabase::changes() const
{
    return sqlite3_changes(m_db);
}

Expected<int, StoreError> SqliteDatabase::userVersion()
{
    auto rows = query(QStringLiteral("PRAGMA user_version"));
    if (!rows)
        return unexpected(rows.error());
    if (rows->empty() || rows->front().empty() || !std::holds_alternative<qint64>(rows->front().front()))
        return 0;
    return static_cast<int>(std::get<qint64>(rows->front().front()));
}

Expected<void, StoreError> SqliteDatabase::setUserVersion(int version)
{
    // PRAGMA takes no bound parameter; the number is the program's own constant.
    return exec(QStringLiteral("PRAGMA user_version=%1").arg(version), StoreError::Code::schemaFailed);
}

void SqliteDatabase::releaseCacheMemory()
{
    sqlite3_db_release_memory(m_db);
}

Expected<void, StoreError> SqliteDatabase::checkpoint()
{
    const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return unexpected(makeError(m_db, StoreError::Code::saveFailed, QStringLiteral("checkpoint")));
    return {};
}

Expected<void, StoreError> SqliteDatabase::backupTo(const QString& destinationPath)
{
    sqlite3* dest = nullptr;
    if (sqlite3_open_v2(destinationPath.toUtf8().constData(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK) {
        StoreError e = makeError(dest, StoreError::Code::fileFailed, QFileInfo(destinationPath).fileName());
        sqlite3_close_v2(dest);
        return unexpected(e);
    }
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", m_db, "main");
    if (!backup) {
        StoreError e = makeError(dest, StoreError::Code::fileFailed, QFileInfo(destinationPath).fileName());
        sqlite3_close_v2(dest);
        return unexpected(e);
    }
    int rc;
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(50);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        StoreError e{StoreError::Code::fileFailed, rc, QString::fromUtf8(sqlite3_errstr(rc))};
        sqlite3_close_v2(dest);
        return unexpected(e);
    }
    sqlite3_close_v2(dest);
    return {};
}

bool SqliteDatabase::isPlainIdentifier(const QString& name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_');
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

QString SqliteDatabase::quoted(const QString& identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

} // namespace tirn
