#include "sync/MirrorTables.h"

#include "base/SqliteDatabase.h"
#include "model/store/SqliteChangeJournal.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tirn {

namespace {

const QString recordsTable = QStringLiteral("_MirrorRecord");
const QString cursorsTable = QStringLiteral("_MirrorCursor");
const QString appliedTable = QStringLiteral("_MirrorApplied");
const QString outboxTable = QStringLiteral("_MirrorOutbox");
const QString stateTable = QStringLiteral("_MirrorState");

QString q(const QString& identifier)
{
    return SqliteDatabase::quoted(identifier);
}

template <typename List>
QString jsonList(const List& items)
{
    QJsonArray list;
    for (const auto& item : items)
        list.append(item);
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QString text(const SqlValue& v)
{
    return std::get_if<QString>(&v) ? std::get<QString>(v) : QString();
}
qint64 integer(const SqlValue& v)
{
    return std::get_if<qint64>(&v) ? std::get<qint64>(v) : 0;
}

const QString stateColumns = QStringLiteral("name, recordType, rowID, clock, deleted, clockOffset");

MirrorTables::RecordState stateOf(const std::vector<SqlValue>& row)
{
    MirrorTables::RecordState s;
    if (row.size() < 6)
        return s;
    s.name = text(row[0]);
    s.recordType = text(row[1]);
    s.rowID = integer(row[2]);
    s.clock = text(row[3]);
    s.deleted = integer(row[4]) != 0;
    s.clockOffsetMs = integer(row[5]);
    return s;
}

} // namespace

Expected<void, StoreError> MirrorTables::prepare(SqliteDatabase& db)
{
    const QString statements[] = {
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS %1 (name TEXT PRIMARY KEY, recordType TEXT NOT NULL, rowID INTEGER, "
            "clock TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, clockOffset INTEGER NOT NULL DEFAULT 0)")
            .arg(q(recordsTable)),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (recordType, rowID)")
            .arg(q(recordsTable + QStringLiteral("_row")), q(recordsTable)),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (device TEXT PRIMARY KEY, sequence INTEGER NOT NULL)")
            .arg(q(cursorsTable)),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (device TEXT NOT NULL, sequence INTEGER NOT NULL, PRIMARY KEY "
                       "(device, sequence))")
            .arg(q(appliedTable)),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (sequence INTEGER PRIMARY KEY, body BLOB NOT NULL)")
            .arg(q(outboxTable)),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (key TEXT PRIMARY KEY, value TEXT)").arg(q(stateTable)),
    };
    for (const QString& sql : statements) {
        if (auto r = db.exec(sql, StoreError::Code::schemaFailed); !r)
            return r;
    }
    // A store whose records' table an earlier version made has no offset column yet.
    auto columns = db.query(QStringLiteral("SELECT count(*) FROM pragma_table_info(?) WHERE name = 'clockOffset'"),
                            {recordsTable});
    if (!columns)
        return unexpected(columns.error());
    if (!columns->empty() && !columns->front().empty() && integer(columns->front().front()) == 0)
        return db.exec(
            QStringLiteral("ALTER TABLE %1 ADD COLUMN clockOffset INTEGER NOT NULL DEFAULT 0").arg(q(recordsTable)),
            StoreError::Code::schemaFailed);
    return {};
}

Expected<QHash<QString, MirrorTables::RecordState>, StoreError> MirrorTables::statesByName(SqliteDatabase& db,
                                                                                           const QStringList& names)
{
    QHash<QString, RecordState> result;
    if (names.isEmpty())
        return result;
    auto read = db.forEachRow(QStringLiteral("SELECT %1 FROM %2 WHERE name IN (SELECT value FROM json_each(?))")
                                  .arg(stateColumns, q(recordsTable)),
                              {jsonList(names)}, [&](std::vector<SqlValue>&& row) {
                                  RecordState s = stateOf(row);
                                  result.insert(s.name, s);
                                  return true;
                              });
    if (!read)
        return unexpected(read.error());
    return result;
}

Expected<QHash<qint64, MirrorTables::RecordState>, StoreError> MirrorTables::statesByRow(
    SqliteDatabase& db, const QString& recordType, const std::vector<qint64>& rowIDs)
{
    QHash<qint64, RecordState> result;
    if (rowIDs.empty())
        return result;
    auto read = db.forEachRow(
        QStringLiteral(
            "SELECT %1 FROM %2 WHERE recordType = ? AND deleted = 0 AND rowID IN (SELECT value FROM json_each(?))")
            .arg(stateColumns, q(recordsTable)),
        {recordType, jsonList(rowIDs)}, [&](std::vector<SqlValue>&& row) {
            RecordState s = stateOf(row);
            result.insert(s.rowID, s);
            return true;
        });
    if (!read)
        return unexpected(read.error());
    return result;
}

Expected<void, StoreError> MirrorTables::writeStates(SqliteDatabase& db, const std::vector<RecordState>& states)
{
    // One statement for the whole list: an import or export of thousands of records would
    // otherwise spend more on statements than on the records themselves.
    QJsonArray list;
    for (const RecordState& s : states)
        list.append(QJsonArray{s.name, s.recordType, s.deleted ? qint64(0) : s.rowID, s.clock, s.deleted ? 1 : 0,
                               s.clockOffsetMs});
    return db.execute(
        QStringLiteral(
            "INSERT OR REPLACE INTO %1 (%2) SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), "
            "nullif(json_extract(value, '$[2]'), 0), json_extract(value, '$[3]'), json_extract(value, '$[4]'), "
            "coalesce(json_extract(value, '$[5]'), 0) "
            "FROM json_each(?)")
            .arg(q(recordsTable), stateColumns),
        {QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))});
}

Expected<QHash<QString, qint64>, StoreError> MirrorTables::cursors(SqliteDatabase& db)
{
    auto rows = db.query(QStringLiteral("SELECT device, sequence FROM %1").arg(q(cursorsTable)));
    if (!rows)
        return unexpected(rows.error());
    QHash<QString, qint64> result;
    for (const auto& row : *rows) {
        if (row.size() == 2)
            result.insert(text(row[0]).toUpper(), integer(row[1]));
    }
    return result;
}

Expected<void, StoreError> MirrorTables::setCursor(SqliteDatabase& db, const QString& device, qint64 sequence)
{
    return db.execute(QStringLiteral("INSERT OR REPLACE INTO %1 (device, sequence) VALUES (?, ?)").arg(q(cursorsTable)),
                      {device.toUpper(), sequence});
}

Expected<QHash<QString, QSet<qint64>>, StoreError> MirrorTables::appliedAfterCursors(SqliteDatabase& db)
{
    QHash<QString, QSet<qint64>> result;
    auto read = db.forEachRow(QStringLiteral("SELECT device, sequence FROM %1").arg(q(appliedTable)), {},
                              [&](std::vector<SqlValue>&& row) {
                                  if (row.size() == 2)
                                      result[text(row[0]).toUpper()].insert(integer(row[1]));
                                  return true;
                              });
    if (!read)
        return unexpected(read.error());
    return result;
}

Expected<void, StoreError> MirrorTables::setApplied(SqliteDatabase& db, const QString& device, qint64 cursor,
                                                    const QSet<qint64>& above)
{
    if (auto r = setCursor(db, device, cursor); !r)
        return r;
    if (auto r = db.execute(QStringLiteral("DELETE FROM %1 WHERE device = ?").arg(q(appliedTable)), {device.toUpper()});
        !r)
        return r;
    if (above.isEmpty())
        return {};
    return db.execute(
        QStringLiteral("INSERT INTO %1 (device, sequence) SELECT ?, value FROM json_each(?)").arg(q(appliedTable)),
        {device.toUpper(), jsonList(above)});
}

Expected<std::optional<QString>, StoreError> MirrorTables::value(SqliteDatabase& db, const QString& key)
{
    auto rows = db.query(QStringLiteral("SELECT value FROM %1 WHERE key = ?").arg(q(stateTable)), {key});
    if (!rows)
        return unexpected(rows.error());
    if (rows->empty() || rows->front().empty() || isNull(rows->front().front()))
        return std::optional<QString>();
    return std::optional<QString>(text(rows->front().front()));
}

Expected<void, StoreError> MirrorTables::setValue(SqliteDatabase& db, const QString& key, const QString& value)
{
    return db.execute(QStringLiteral("INSERT OR REPLACE INTO %1 (key, value) VALUES (?, ?)").arg(q(stateTable)),
                      {key, value});
}

Expected<void, StoreError> MirrorTables::addToOutbox(SqliteDatabase& db, qint64 sequence, const QByteArray& body)
{
    return db.execute(QStringLiteral("INSERT OR REPLACE INTO %1 (sequence, body) VALUES (?, ?)").arg(q(outboxTable)),
                      {sequence, body});
}

Expected<std::vector<std::pair<qint64, QByteArray>>, StoreError> MirrorTables::outbox(SqliteDatabase& db)
{
    std::vector<std::pair<qint64, QByteArray>> result;
    auto read = db.forEachRow(QStringLiteral("SELECT sequence, body FROM %1 ORDER BY sequence").arg(q(outboxTable)), {},
                              [&](std::vector<SqlValue>&& row) {
                                  if (row.size() == 2 && std::holds_alternative<QByteArray>(row[1]))
                                      result.emplace_back(integer(row[0]), std::get<QByteArray>(row[1]));
                                  return true;
                              });
    if (!read)
        return unexpected(read.error());
    return result;
}

Expected<void, StoreError> MirrorTables::removeFromOutbox(SqliteDatabase& db, qint64 sequence)
{
    return db.execute(QStringLiteral("DELETE FROM %1 WHERE sequence = ?").arg(q(outboxTable)), {sequence});
}

Expected<bool, StoreError> MirrorTables::hasOutbox(SqliteDatabase& db)
{
    auto rows = db.query(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(q(outboxTable)));
    if (!rows)
        return unexpected(rows.error());
    return !rows->empty();
}

Expected<std::vector<MirrorTables::JournalRow>, StoreError> MirrorTables::journalChunk(SqliteDatabase& db, int limit)
{
    std::vector<JournalRow> result;
    auto read =
        db.forEachRow(QStringLiteral("SELECT sequence, recordType, rowID, savedAt FROM %1 ORDER BY sequence LIMIT ?")
                          .arg(q(SqliteChangeJournal::tableName())),
                      {qint64(limit)}, [&](std::vector<SqlValue>&& row) {
                          if (row.size() == 4)
                              result.push_back({integer(row[0]), text(row[1]), integer(row[2]), integer(row[3])});
                          return true;
                      });
    if (!read)
        return unexpected(read.error());
    return result;
}

Expected<qint64, StoreError> MirrorTables::journalHead(SqliteDatabase& db)
{
    auto rows = db.query(QStringLiteral("SELECT max(sequence) FROM %1").arg(q(SqliteChangeJournal::tableName())));
    if (!rows)
        return unexpected(rows.error());
    return rows->empty() || rows->front().empty() ? 0 : integer(rows->front().front());
}

Expected<QHash<QString, qint64>, StoreError> MirrorTables::unexportedSaves(SqliteDatabase& db)
{
    QHash<QString, qint64> result;
    auto read =
        db.forEachRow(QStringLiteral("SELECT recordType, rowID, max(savedAt) FROM %1 GROUP BY recordType, rowID")
                          .arg(q(SqliteChangeJournal::tableName())),
                      {}, [&](std::vector<SqlValue>&& row) {
                          if (row.size() == 3)
                              result.insert(rowKey(text(row[0]), integer(row[1])), integer(row[2]));
                          return true;
                      });
    if (!read)
        return unexpected(read.error());
    return result;
}

Expected<QSet<qint64>, StoreError> MirrorTables::rowsWithUnexportedSaves(SqliteDatabase& db, const QString& recordType,
                                                                         const std::vector<qint64>& rowIDs)
{
    QSet<qint64> result;
    if (rowIDs.empty())
        return result;
    auto read = db.forEachRow(
        QStringLiteral(
            "SELECT DISTINCT rowID FROM %1 WHERE recordType = ? AND rowID IN (SELECT value FROM json_each(?))")
            .arg(q(SqliteChangeJournal::tableName())),
        {recordType, jsonList(rowIDs)}, [&](std::vector<SqlValue>&& row) {
            if (!row.empty())
                result.insert(integer(row[0]));
            return true;
        });
    if (!read)
        return unexpected(read.error());
    return result;
}

QString MirrorTables::rowKey(const QString& recordType, qint64 rowID)
{
    return recordType + QLatin1Char('/') + QString::number(rowID);
}

} // namespace tirn
