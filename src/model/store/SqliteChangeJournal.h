#pragma once

#include "model/store/StoreConfiguration.h"

#include <QDateTime>
#include <QStringList>

namespace tirn {

// The saved inserts, updates and deletes of one store file, kept in a table of that file
// and written in the save's own transaction, for the mirroring pass that sends them on.
// The pass reads entries after the last sequence number it handled and then drops them.
class SqliteChangeJournal : public ChangeJournal {
public:
    static QString tableName() { return QStringLiteral("_ChangeJournal"); }

    struct Entry {
        qint64 sequence = 0;
        QString recordType;
        qint64 rowID = 0;
        QString recordID; // the record's `id` as stored (upper-case UUID text), empty when it has none
        StoreChangeSet::Change::Kind kind = StoreChangeSet::Change::Kind::inserted;
        QStringList columns;
        QDateTime savedAt;
    };

    Expected<void, StoreError> prepare(SqliteDatabase& db) override;
    Expected<void, StoreError> record(SqliteDatabase& db, const StoreChangeSet& changes) override;

    static Expected<std::vector<Entry>, StoreError> entries(SqliteDatabase& db, qint64 afterSequence = 0);
    static Expected<void, StoreError> discardThrough(SqliteDatabase& db, qint64 sequence);

    static QString kindName(StoreChangeSet::Change::Kind kind);
};

} // namespace tirn
