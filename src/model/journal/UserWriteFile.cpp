#include "model/journal/UserWriteFile.h"

#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/RandomUuid.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/store/StoreIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tirn {

namespace {

const QString journalSuffix = QStringLiteral(".journal");

// What keeps `path` from being a journal's file or folder of ours: a symbolic link, or not a
// plain file (a folder); nothing when it is one, or is not there at all.
QString refusalOf(const QString& path, bool folder)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("%1 est un lien symbolique").arg(QFileInfo(path).fileName());
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return QStringLiteral("%1 n'est pas un %2 ordinaire")
            .arg(QFileInfo(path).fileName(), folder ? QStringLiteral("dossier") : QStringLiteral("fichier"));
    return {};
}

QString rowsText(const std::vector<qint64>& rows)
{
    QJsonArray list;
    for (const qint64 row : rows)
        list.append(row);
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

Expected<void, StoreError> prepareTables(SqliteDatabase& db)
{
    for (const char* sql :
         {"CREATE TABLE IF NOT EXISTS entries (sequence INTEGER PRIMARY KEY, savedAt INTEGER NOT NULL)",
          "CREATE TABLE IF NOT EXISTS writes (sequence INTEGER NOT NULL, position INTEGER NOT NULL, kind TEXT NOT "
          "NULL, "
          "recordType TEXT NOT NULL, recordID, rowID INTEGER NOT NULL, rows TEXT, PRIMARY KEY (sequence, position))",
          "CREATE TABLE IF NOT EXISTS writeValues (sequence INTEGER NOT NULL, position INTEGER NOT NULL, "
          "name TEXT NOT NULL, value)",
          "CREATE INDEX IF NOT EXISTS writeValuesOfAWrite ON writeValues (sequence, position)",
          "CREATE TABLE IF NOT EXISTS writeSplices (sequence INTEGER NOT NULL, position INTEGER NOT NULL, "
          "name TEXT NOT NULL, baseSequence INTEGER NOT NULL, basePosition INTEGER NOT NULL, "
          "offset INTEGER NOT NULL, removed INTEGER NOT NULL, inserted TEXT NOT NULL, baseDigest BLOB)"}) {
        if (auto r = db.exec(QString::fromLatin1(sql), StoreError::Code::schemaFailed); !r)
            return r;
    }
    return {};
}

Expected<void, StoreError> insertValue(SqliteDatabase& db, qint64 sequence, size_t position, const RecordType& type,
                                       size_t column, const SqlValue& value)
{
    return db.execute(QStringLiteral("INSERT INTO writeValues (sequence, position, name, value) VALUES (?, ?, ?, ?)"),
                      {sequence, qint64(position), type.columns()[column].name, value});
}

// Whether `splices` write the value of that column of that write.
bool isSpliced(const std::vector<UserWriteFile::Splice>& splices, qint64 sequence, size_t position, size_t column)
{
    return std::any_of(splices.begin(), splices.end(), [&](const UserWriteFile::Splice& s) {
        return s.sequence == sequence && s.position == position && s.column == column;
    });
}

Expected<void, StoreError> insertEntry(SqliteDatabase& db, const UserWriteEntry& entry,
                                       const std::vector<UserWriteFile::Splice>& splices)
{
    if (auto r = db.execute(QStringLiteral("INSERT OR REPLACE INTO entries (sequence, savedAt) VALUES (?, ?)"),
                            {entry.sequence, entry.savedAtMs});
        !r)
        return r;
    for (size_t p = 0; p < entry.writes.size(); ++p) {
        const UserWrite& write = entry.writes[p];
        if (write.folded || !write.type)
            continue;
        if (auto r = db.execute(QStringLiteral("INSERT OR REPLACE INTO writes (sequence, position, kind, recordType, "
                                               "recordID, rowID, rows) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                                {entry.sequence, qint64(p), UserWrite::kindName(write.kind), write.type->name(),
                                 write.recordID, write.rowID,
                                 write.rows.empty() ? SqlValue() : SqlValue(rowsText(write.rows))});
            !r)
            return r;
        for (size_t i = 0; i < write.columns.size(); ++i) {
            if (isSpliced(splices, entry.sequence, p, write.columns[i]))
                continue;
            if (auto r = insertValue(db, entry.sequence, p, *write.type, write.columns[i], write.values[i]); !r)
                return r;
        }
    }
    return {};
}

Expected<void, StoreError> insertSplice(SqliteDatabase& db, const UserWriteFile::Splice& splice,
                                        const std::vector<const UserWriteEntry*>& added)
{
    const RecordType* type = nullptr;
    for (const UserWriteEntry* entry : added)
        if (entry->sequence == splice.sequence && splice.position < entry->writes.size())
            type = entry->writes[splice.position].type;
    if (!type)
        return {};
    return db.execute(QStringLiteral("INSERT INTO writeSplices (sequence, position, name, baseSequence, basePosition, "
                                     "offset, removed, inserted, baseDigest) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                      {splice.sequence, qint64(splice.position), type->columns()[splice.column].name,
                       splice.baseSequence, qint64(splice.basePosition), splice.offset, splice.removed, splice.inserted,
                       splice.baseDigest});
}

const UserWrite* findWrite(const std::vector<UserWriteEntry>* entries, qint64 sequence, size_t position)
{
    if (!entries)
        return nullptr;
    for (const UserWriteEntry& entry : *entries) {
        if (entry.sequence == sequence)
            return position < entry.writes.size() ? &entry.writes[position] : nullptr;
    }
    return nullptr;
}

} // namespace

// Why the journal at `journalPath` is not to be opened: its folder, its file or one of the files
// SQLite keeps beside it is a link or not what it should be.
QString UserWriteFile::refusalOfJournal(const QString& journalPath)
{
    QString refusal = refusalOf(QFileInfo(journalPath).absolutePath(), true);
    for (const QString& suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        if (refusal.isEmpty())
            refusal = refusalOf(journalPath + suffix, false);
    }
    return refusal;
}

// The path SQLite is given for a journal: its folder with the links above it resolved, so that
// the connection, which follows no link, takes the journal's own file or nothing.
QString UserWriteFile::openablePath(const QString& journalPath)
{
    const QFileInfo file(journalPath);
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? journalPath : QDir(folder).filePath(file.fileName());
}

void UserWriteFile::logRefusal(const QString& journalPath, const QString& why)
{
    debugLog(QStringLiteral("STORE journal des écritures %1 refusé (%2) : laissé en place, rien n'en est écrit")
                 .arg(QFileInfo(journalPath).fileName(), why),
             QStringLiteral("FLOW"));
}

QString UserWriteFile::folder(const QString& storeFilePath)
{
    return storeFilePath + QStringLiteral("-writes");
}

QStringList UserWriteFile::journals(const QString& storeFilePath)
{
    const QDir dir(folder(storeFilePath));
    QStringList paths;
    for (const QString& name : dir.entryList({QLatin1Char('*') + journalSuffix}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

qint64 UserWriteFile::bytesOfJournals(const QString& storeFilePath)
{
    qint64 bytes = 0;
    for (const QString& journal : journals(storeFilePath))
        for (const QString& file : {journal, journal + QStringLiteral("-wal")}) {
            // Links are never followed into the journals, nor counted.
            const QFileInfo info(file);
            if (info.isFile() && !info.isSymLink())
                bytes += info.size();
        }
    return bytes;
}

QString UserWriteFile::nameOf(const QString& journalPath)
{
    const QString file = QFileInfo(journalPath).fileName();
    return file.endsWith(journalSuffix) ? file.left(file.size() - journalSuffix.size()) : file;
}

QString UserWriteFile::refusalCause(const QString& folder, const StoreError& error)
{
    // The folder, or the nearest one above it that exists (it may not be made yet).
    QString existing = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo::exists(existing) && QFileInfo(existing).dir().absolutePath() != existing)
        existing = QFileInfo(existing).dir().absolutePath();
    const QByteArray path = QFile::encodeName(existing);
    struct statvfs disk {};
    const bool full = ::statvfs(path.constData(), &disk) == 0 && disk.f_bavail == 0;
    constexpr int sqliteFull = 13;
    if (full || (error.sqliteCode & 0xff) == sqliteFull)
        return L("disque plein");
    if (::access(path.constData(), W_OK) != 0) {
        if (errno == EROFS)
            return L("disque en lecture seule");
        if (errno == EACCES || errno == EPERM)
            return L("écriture interdite dans le dossier");
    }
    return L("le disque a refusé l'écriture");
}

UserWriteFile::UserWriteFile(const QString& storeFilePath, QString storeIdentity, qint64 place, bool storeNamed)
    : m_name(RandomUuid::make().toString(QUuid::WithoutBraces).toUpper()),
      m_storeIdentity(std::move(storeIdentity)),
      m_place(place),
      m_storeNamed(storeNamed)
{
    m_path = QDir(folder(storeFilePath)).filePath(m_name + journalSuffix);
}

UserWriteFile::~UserWriteFile()
{
    closeFiles();
}

Expected<void, StoreError> UserWriteFile::prepare()
{
    if (m_db)
        return {};
    const QString folder = QFileInfo(m_path).absolutePath();
    // A folder planted in its place is not made private, nor written into.
    if (const QString refusal = refusalOf(folder, true); !refusal.isEmpty())
        return unexpected(StoreError{StoreError::Code::fileFailed, 0, refusal});
    if (!AppPaths::ensureDir(folder, true))
        return unexpected(StoreError{StoreError::Code::fileFailed, 0, folder});
    auto opened = SqliteDatabase::open(openablePath(m_path), 2000, SqliteDatabase::Access::exclusive);
    if (!opened)
        return unexpected(opened.error());
    // A commit hands its pages to the system and returns: the disk's own wait is `syncToDisk`'s.
    if (auto r = (*opened)->exec(QStringLiteral("PRAGMA synchronous=NORMAL"), StoreError::Code::openFailed); !r)
        return r;
    // What the store's file took leaves the journal's without its pages being written over
    // again (the library's build clears every freed page, which for a long text is as much as
    // writing it): the file goes when its run ends, and what a freed page keeps meanwhile the
    // store's file holds too.
    if (auto r = (*opened)->query(QStringLiteral("PRAGMA secure_delete=FAST")); !r)
        return unexpected(r.error());
    // A key typed changes a row or two of each table, and the log takes whole pages: a new file
    // has pages of a kilobyte (the size is set while the file is empty, out of its log).
    auto tables = (*opened)->query(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!tables)
        return unexpected(tables.error());
    if (!tables->empty() && integerAt(tables->front(), 0) == 0) {
        for (const char* sql : {"PRAGMA journal_mode=DELETE", "PRAGMA page_size=1024", "VACUUM"})
            if (auto r = (*opened)->query(QString::fromLatin1(sql)); !r)
                return unexpected(r.error());
        auto mode = (*opened)->query(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (!mode)
            return unexpected(mode.error());
        const auto* name = mode->empty() || mode->front().empty() ? nullptr : std::get_if<QString>(&mode->front()[0]);
        if (!name || name->compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            return unexpected(StoreError{StoreError::Code::openFailed, 0, QStringLiteral("journal mode WAL refused")});
    }
    // Written at once: from then on the lock is this file's owner's until it closes, and a file
    // with its tables is one only a run that has ended may leave unlocked.
    if (auto begun = (*opened)->begin(); !begun)
        return begun;
    if (auto made = prepareTables(**opened); !made) {
        (*opened)->rollback();
        return made;
    }
    if (auto named = (*opened)->execute(
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (identity TEXT NOT NULL)").arg(identityTable()), {},
            StoreError::Code::schemaFailed);
        !named) {
        (*opened)->rollback();
        return named;
    }
    if (auto named = (*opened)->execute(QStringLiteral("INSERT INTO %1 (identity) VALUES (?)").arg(identityTable()),
                                        {m_storeIdentity}, StoreError::Code::schemaFailed);
        !named) {
        (*opened)->rollback();
        return named;
    }
    if (auto made = (*opened)->execute(
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (place INTEGER NOT NULL, storeNamed INTEGER NOT NULL)")
                .arg(madeTable()),
            {}, StoreError::Code::schemaFailed);
        !made) {
        (*opened)->rollback();
        return made;
    }
    if (auto made =
            (*opened)->execute(QStringLiteral("INSERT INTO %1 (place, storeNamed) VALUES (?, ?)").arg(madeTable()),
                               {m_place, qint64(m_storeNamed ? 1 : 0)}, StoreError::Code::schemaFailed);
        !made) {
        (*opened)->rollback();
        return made;
    }
    if (auto done = (*opened)->commit(); !done)
        return done;
    m_db = std::move(*opened);
    // Opened once the connection holds the lock, and closed only after it.
    std::lock_guard lock(m_descriptorsMutex);
    m_fileDescriptor = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return {};
}

Expected<void, StoreError> UserWriteFile::write(const Change& change)
{
    if (auto prepared = prepare(); !prepared)
        return prepared;
    SqliteDatabase& db = *m_db;
    if (auto begun = db.begin(); !begun)
        return begun;
    auto fail = [&db](StoreError e) {
        db.rollback();
        return unexpected(e);
    };
    std::vector<qint64> addedNow;
    for (const UserWriteEntry* entry : change.added) {
        if (auto r = insertEntry(db, *entry, change.splices); !r)
            return fail(r.error());
        addedNow.push_back(entry->sequence);
    }
    for (const Splice& splice : change.splices)
        if (auto r = insertSplice(db, splice, change.added); !r)
            return fail(r.error());
    for (const UserWriteEntry::Fold& fold : change.folds) {
        const std::vector<SqlValue> where{fold.sequence, qint64(fold.position)};
        // A base stays, with the change it is itself: later writes are changes of it.
        const bool base =
            std::find(change.bases.begin(), change.bases.end(), std::make_pair(fold.sequence, fold.position))
            != change.bases.end();
        if (!base) {
            for (const char* sql : {"DELETE FROM writeSplices WHERE sequence = ? AND position = ?",
                                    "DELETE FROM writes WHERE sequence = ? AND position = ?",
                                    "DELETE FROM writeValues WHERE sequence = ? AND position = ?"})
                if (auto r = db.execute(QString::fromLatin1(sql), where); !r)
                    return fail(r.error());
        }
        // A write added now went in with the columns it took.
        if (std::find(addedNow.begin(), addedNow.end(), fold.intoSequence) != addedNow.end())
            continue;
        const UserWrite* into = findWrite(change.unapplied, fold.intoSequence, fold.intoPosition);
        for (const size_t column : fold.addedColumns) {
            const SqlValue* value = into ? into->valueOf(column) : nullptr;
            if (value)
                if (auto r = insertValue(db, fold.intoSequence, fold.intoPosition, *into->type, column, *value); !r)
                    return fail(r.error());
        }
    }
    for (const Rewrite& rewrite : change.wholeAgain) {
        const UserWrite* write = findWrite(change.unapplied, rewrite.sequence, rewrite.position);
        const SqlValue* value = write ? write->valueOf(rewrite.column) : nullptr;
        if (!value)
            continue;
        const std::vector<SqlValue> where{rewrite.sequence, qint64(rewrite.position),
                                          write->type->columns()[rewrite.column].name};
        for (const char* sql : {"DELETE FROM writeSplices WHERE sequence = ? AND position = ? AND name = ?",
                                "DELETE FROM writeValues WHERE sequence = ? AND position = ? AND name = ?"})
            if (auto r = db.execute(QString::fromLatin1(sql), where); !r)
                return fail(r.error());
        if (auto r = insertValue(db, rewrite.sequence, rewrite.position, *write->type, rewrite.column, *value); !r)
            return fail(r.error());
    }
    if (change.appliedThrough > 0) {
        // What the store holds goes, but for the bases of splices it does not hold yet, and the
        // writes the values the file still holds are made from.
        QJsonArray kept;
        for (const auto& [sequence, position] : change.bases)
            kept.append(QJsonArray{sequence, qint64(position)});
        const SqlValue bases(QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
        for (const char* sql : {
                 "DELETE FROM writeValues WHERE sequence <= ?1 AND NOT EXISTS (SELECT 1 FROM writeSplices s WHERE "
                 "s.baseSequence = writeValues.sequence AND s.basePosition = writeValues.position AND s.sequence > ?1) "
                 "AND NOT EXISTS (SELECT 1 FROM json_each(?2) b WHERE json_extract(b.value, '$[0]') = "
                 "writeValues.sequence AND "
                 "json_extract(b.value, '$[1]') = writeValues.position)",
                 "DELETE FROM writes WHERE sequence <= ?1 AND NOT EXISTS (SELECT 1 FROM writeSplices s WHERE "
                 "s.baseSequence = writes.sequence AND s.basePosition = writes.position AND s.sequence > ?1) AND NOT "
                 "EXISTS (SELECT 1 FROM json_each(?2) b WHERE json_extract(b.value, '$[0]') = writes.sequence AND "
                 "json_extract(b.value, '$[1]') = "
                 "writes.position)",
                 "DELETE FROM entries WHERE sequence <= ?1 AND NOT EXISTS (SELECT 1 FROM writeSplices s WHERE "
                 "s.baseSequence = entries.sequence AND s.sequence > ?1) AND NOT EXISTS (SELECT 1 FROM json_each(?2) b "
                 "WHERE json_extract(b.value, '$[0]') = entries.sequence)",
             }) {
            if (auto r = db.execute(QString::fromLatin1(sql), {change.appliedThrough, bases}); !r)
                return fail(r.error());
        }
        if (auto r = db.execute(QStringLiteral("DELETE FROM writeSplices WHERE sequence <= ?1 AND NOT EXISTS (SELECT 1 "
                                               "FROM json_each(?2) b WHERE json_extract(b.value, '$[0]') = "
                                               "writeSplices.sequence AND json_extract(b.value, '$[1]') = "
                                               "writeSplices.position)"),
                                {change.appliedThrough, bases});
            !r)
            return fail(r.error());
    }
    if (auto r = db.commit(); !r)
        return fail(r.error());
    return {};
}

bool UserWriteFile::syncToDisk()
{
    std::lock_guard lock(m_descriptorsMutex);
    // The committed pages are in the write-ahead log until a checkpoint, which syncs on its own.
    // The log exists from the first commit on and stays while the connection is open.
    if (m_logDescriptor < 0 && m_fileDescriptor >= 0)
        m_logDescriptor =
            ::open(QFile::encodeName(m_path + QStringLiteral("-wal")).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool synced = true;
    for (const int descriptor : {m_logDescriptor, m_fileDescriptor}) {
        if (descriptor >= 0)
            synced = ::fdatasync(descriptor) == 0 && synced;
    }
    return synced;
}

void UserWriteFile::closeFiles()
{
    m_db.reset();
    std::lock_guard lock(m_descriptorsMutex);
    for (int* descriptor : {&m_logDescriptor, &m_fileDescriptor}) {
        if (*descriptor >= 0)
            ::close(*descriptor);
        *descriptor = -1;
    }
}

void UserWriteFile::close(bool empty)
{
    const bool opened = m_db != nullptr;
    closeFiles();
    if (opened && empty)
        remove(m_path);
}

void UserWriteFile::remove(const QString& journalPath)
{
    for (const QString& suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(journalPath + suffix);
}

} // namespace tirn
