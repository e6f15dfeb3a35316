/*
 * Turns a save's change set into numbered rows and reads those rows back as entries. The table has
 * to exist before the other calls, so prepare comes first. A reader asks for what follows its last
 * number, handles it, then discards through the highest number it handled. The table is the only
 * state: each call works on the connection it is given.
 */
#include "model/store/SqliteChangeJournal.h"

#include "base/Clock.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"

namespace tirn {

// These words are stored in the table and entries() compares against them, so a changed word would
// make rows already written read back as another kind.
QString SqliteChangeJournal::kindName(StoreChangeSet::Change::Kind kind)
{
    switch (kind) {
    case StoreChangeSet::Change::Kind::inserted:
        return QStringLiteral("inserted");
    case StoreChangeSet::Change::Kind::updated:
        return QStringLiteral("updated");
    case StoreChangeSet::Change::Kind::deleted:
        return QStringLiteral("deleted");
    }
    return {};
}

Expected<void, StoreError> SqliteChangeJournal::prepare(SqliteDatabase& db)
{
    // AUTOINCREMENT keeps SQLite from reusing a number once its row is deleted. Without it an
    // emptied table would start again at 1, and a reader asking for rows after 40 would miss the
    // new ones.
    return db.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (sequence INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "recordType TEXT NOT NULL, rowID INTEGER NOT NULL, recordID TEXT, kind TEXT NOT NULL, "
                       "columns TEXT NOT NULL, savedAt INTEGER NOT NULL)")
            .arg(SqliteDatabase::quoted(tableName())),
        StoreError::Code::schemaFailed);
}

Expected<void, StoreError> SqliteChangeJournal::record(SqliteDatabase& db, const StoreChangeSet& changes)
{
    const QString sql =
        QStringLiteral("INSERT INTO %1 (recordType, rowID, recordID, kind, columns, savedAt) VALUES (?, ?, ?, ?, ?, ?)")
            .arg(SqliteDatabase::quoted(tableName()));
    // Taken once, so that all rows of one save carry the same time.
    const qint64 savedAt = changes.savedAtMs.value_or(Clock::now().toMSecsSinceEpoch());
    for (const auto& change : changes.changes) {
        QStringList columns;
        for (const QString& c : change.columns)
            columns << c;
        auto r = db.execute(sql,
                            {change.type ? change.type->name() : QString(), change.rowID, change.recordID,
                             kindName(change.kind), columns.join(u','), savedAt});
        // Rows inserted before the failure stay unless the caller rolls its transaction back.
        if (!r)
            return r;
    }
    return {};
}

Expected<std::vector<SqliteChangeJournal::Entry>, StoreError> SqliteChangeJournal::entries(SqliteDatabase& db,
                                                                                           qint64 afterSequence)
{
    auto rows = db.query(QStringLiteral("SELECT sequence, recordType, rowID, recordID, kind, columns, savedAt FROM %1 "
                                        "WHERE sequence > ? ORDER BY sequence")
                             .arg(SqliteDatabase::quoted(tableName())),
                         {afterSequence});
    if (!rows)
        return unexpected(rows.error());
    std::vector<Entry> result;
    for (const auto& row : *rows) {
        if (row.size() < 7)
            continue;
        Entry e;
        e.sequence = std::get_if<qint64>(&row[0]) ? std::get<qint64>(row[0]) : 0;
        e.recordType = std::get_if<QString>(&row[1]) ? std::get<QString>(row[1]) : QString();
        e.rowID = std::get_if<qint64>(&row[2]) ? std::get<qint64>(row[2]) : 0;
        e.recordID = std::get_if<QString>(&row[3]) ? std::get<QString>(row[3]) : QString();
        const QString kind = std::get_if<QString>(&row[4]) ? std::get<QString>(row[4]) : QString();
        // A word that is neither of these two, or a missing one, reads as inserted.
        e.kind = kind == QLatin1String("deleted") ? StoreChangeSet::Change::Kind::deleted
            : kind == QLatin1String("updated")    ? StoreChangeSet::Change::Kind::updated
                                                  : StoreChangeSet::Change::Kind::inserted;
        const QString columns = std::get_if<QString>(&row[5]) ? std::get<QString>(row[5]) : QString();
        // Splitting an empty string would give a list of one empty name, not an empty list.
        e.columns = columns.isEmpty() ? QStringList() : columns.split(u',');
        if (const auto* ms = std::get_if<qint64>(&row[6]))
            e.savedAt = QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
        result.push_back(std::move(e));
    }
    return result;
}

Expected<void, StoreError> SqliteChangeJournal::discardThrough(SqliteDatabase& db, qint64 sequence)
{
    // Inclusive, to match the strict comparison in entries(): after discarding through 40, reading
    // after 40 begins at 41 or later with nothing skipped.
    return db.execute(QStringLiteral("DELETE FROM %1 WHERE sequence <= ?").arg(SqliteDatabase::quoted(tableName())),
                      {sequence});
}

} // namespace tirn
