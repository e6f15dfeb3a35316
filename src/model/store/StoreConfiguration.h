#pragma once

#include "base/Expected.h"
#include "base/SqlValue.h"
#include "base/StoreError.h"
#include "model/store/StoreClock.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tirn {

class RecordType;
class SqliteDatabase;

// What one save changed in one store file, handed to the file's journal inside the save's
// transaction.
struct StoreChangeSet {
    struct Change {
        enum class Kind { inserted, updated, deleted };
        Kind kind;
        const RecordType* type = nullptr;
        qint64 rowID = 0;
        std::vector<QString> columns; // the written columns (inserted, updated)
        SqlValue recordID;            // the record's `id` column, when it has one (also for a deleted row)
    };
    std::vector<Change> changes;
    // When the user made them, for changes written later than that (ms since the epoch); none:
    // now.
    std::optional<qint64> savedAtMs;
};

// A per-file record of saved changes (for a later sync pass). It writes into the same
// database inside the save's transaction, so a journal entry exists exactly when the
// change does; a failure cancels the whole save.
class ChangeJournal {
public:
    virtual ~ChangeJournal() = default;
    virtual Expected<void, StoreError> prepare(SqliteDatabase& db) = 0; // at open, in the schema transaction
    virtual Expected<void, StoreError> record(SqliteDatabase& db, const StoreChangeSet& changes) = 0;
};

// One store file and the record types it holds.
struct StoreConfiguration {
    QString name;
    QString filePath; // the SQLite file
    std::vector<const RecordType*> types;
    std::shared_ptr<ChangeJournal> journal; // optional
    // The file's own identifier (`StoreIdentity`), as the container that opened it found it.
    QString identity = {};
    // The file's clock, shared by every copy of the configuration.
    std::shared_ptr<StoreClock> clock = std::make_shared<StoreClock>();
};

} // namespace tirn
