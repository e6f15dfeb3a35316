/*
 * Keeps a store file's identifier in a one-row table inside the file, with a second table naming
 * the journals adopted along with it. ensure() does the writing, in the caller's transaction: it
 * notes the journals while no identifier is held, then inserts one and reads back what the file
 * holds. read() and tookIn() look for their table first, so a file not yet prepared answers empty
 * or false instead of failing. proposedFor() derives its answer from the file, where make() draws
 * a random one.
 */
#include "model/store/StoreIdentity.h"

#include "base/RandomUuid.h"
#include "base/SqliteDatabase.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>

namespace tirn {

namespace {

Expected<bool, StoreError> hasTable(SqliteDatabase& db, const QString& name)
{
    auto table =
        db.query(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {name});
    if (!table)
        return unexpected(table.error());
    return !table->empty() && integerAt(table->front(), 0) > 0;
}

} // namespace

Expected<QString, StoreError> StoreIdentity::read(SqliteDatabase& db)
{
    auto table = hasTable(db, tableName());
    if (!table)
        return unexpected(table.error());
    if (!*table)
        return QString();
    auto rows = db.query(
        QStringLiteral("SELECT \"identity\" FROM %1 WHERE \"only\" = 1").arg(SqliteDatabase::quoted(tableName())));
    if (!rows)
        return unexpected(rows.error());
    // A missing row, or a value that is not text, gives the same empty answer as a missing table.
    const QString* identity =
        rows->empty() || rows->front().empty() ? nullptr : std::get_if<QString>(&rows->front()[0]);
    return identity ? *identity : QString();
}

Expected<bool, StoreError> StoreIdentity::tookIn(SqliteDatabase& db, const QString& journal)
{
    auto table = hasTable(db, journalsTableName());
    if (!table || !*table)
        return table;
    auto rows = db.query(QStringLiteral("SELECT count(*) FROM %1 WHERE \"journal\" = ?")
                             .arg(SqliteDatabase::quoted(journalsTableName())),
                         {journal});
    if (!rows)
        return unexpected(rows.error());
    return !rows->empty() && integerAt(rows->front(), 0) > 0;
}

Expected<QString, StoreError> StoreIdentity::ensure(SqliteDatabase& db, const QString& proposed,
                                                    const QStringList& journals)
{
    auto held = read(db);
    if (!held)
        return held;
    // Has to come before the identifier is inserted: once one is held, later calls skip this
    // block, so the list stays as it was when the file took its identifier.
    if (held->isEmpty() && !journals.isEmpty()) {
        const QString kept = SqliteDatabase::quoted(journalsTableName());
        if (auto r = db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"journal\" TEXT PRIMARY KEY)").arg(kept),
                             StoreError::Code::schemaFailed);
            !r)
            return unexpected(r.error());
        for (const QString& journal : journals)
            if (auto r = db.execute(QStringLiteral("INSERT OR IGNORE INTO %1 (\"journal\") VALUES (?)").arg(kept),
                                    {journal}, StoreError::Code::schemaFailed);
                !r)
                return unexpected(r.error());
    }
    const QString table = SqliteDatabase::quoted(tableName());
    if (auto r = db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"only\" INTEGER PRIMARY KEY CHECK (\"only\" = "
                                        "1), \"identity\" TEXT NOT NULL)")
                             .arg(table),
                         StoreError::Code::schemaFailed);
        !r)
        return unexpected(r.error());
    // The key is always 1, so in a file that already has its row the insert is ignored and the
    // held identifier wins over `proposed`.
    if (auto r =
            db.execute(QStringLiteral("INSERT OR IGNORE INTO %1 (\"only\", \"identity\") VALUES (1, ?)").arg(table),
                       {proposed.isEmpty() ? make() : proposed}, StoreError::Code::schemaFailed);
        !r)
        return unexpected(r.error());
    return read(db);
}

QString StoreIdentity::make()
{
    return RandomUuid::make().toString(QUuid::WithoutBraces).toUpper();
}

QString StoreIdentity::proposedFor(const QString& filePath)
{
    const QFileInfo file(filePath);
    QByteArray origin = file.canonicalFilePath().toUtf8();
    // A file not on the disk (a store in memory) has no journal: any new name does.
    if (origin.isEmpty())
        return make();
    struct stat status {};
    // Left out when stat fails. The line breaks keep neighbouring numbers apart: 1 then 23 cannot
    // read like 12 then 3.
    if (::stat(QFile::encodeName(filePath).constData(), &status) == 0)
        origin += '\n' + QByteArray::number(quint64(status.st_dev)) + '\n' + QByteArray::number(quint64(status.st_ino));
    // Tells apart a file made anew at the same path that was given the same inode, where the file
    // system records births.
    const QDateTime born = file.birthTime();
    if (born.isValid())
        origin += '\n' + QByteArray::number(born.toMSecsSinceEpoch());
    // A UUID takes 16 bytes, so half of the 32-byte digest is kept.
    const QByteArray digest = QCryptographicHash::hash(origin, QCryptographicHash::Sha256).left(16);
    return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces).toUpper();
}

} // namespace tirn
