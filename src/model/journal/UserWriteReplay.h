#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/journal/UserWrite.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace tirn {

class ModelContext;
class SqliteDatabase;

// Applies entries of a journal of the user's writes (`UserWriteJournal`) to a store file, over a
// context of a container of its own that writes the file directly: one transaction for a run of
// entries, which also notes in the store's file how far that journal is applied (the table
// "_UserWrites"). An entry the file already holds is never applied again: a run that ended
// between the store's commit and the journal's trim loses nothing and doubles nothing. Each
// write is weighed against the store as it is then, as an edit made at its own time
// (`UserWriteReplayRule`): a note, mode, prompt preset or dictionary entry goes in whole when it
// is not older than the version the store holds and comes back when it was deleted before the
// edit; otherwise nothing of it is written. Saved as any save, each entry's changes stamped in
// the file's change journal (the sync's) with the time that entry was saved, the long texts'
// search copies left for later and the blobs' files.
// The thread of the writer's container; disk.
namespace UserWriteReplay {

QString tableName();
// Creates the table of a store file that is being prepared (inside its transaction).
Expected<void, StoreError> prepare(SqliteDatabase& db);

struct WriteOutcome {
    // The record was there to write, or came back (false: it is gone, and stays so).
    bool found = true;
    // The store holds a later version of the record, which stays (`storedRow`): nothing of the
    // write went in (for a removal: a version edited after the deletion, which stays).
    bool older = false;
    // The row written: an insert's new row, the row an update or a removal found (a new row
    // when the record came back).
    qint64 rowID = 0;
    // Inserts and updates: the row as stored (an external column's value is its file's name).
    std::vector<SqlValue> storedRow;
};
struct EntryOutcome {
    qint64 sequence = 0;
    std::vector<WriteOutcome> writes; // by position
};
struct Applied {
    std::vector<EntryOutcome> entries;
    // A long text's search copy was left for later (DeferredSearchText).
    bool deferredText = false;
    QStringList typeNames; // sorted
};

// Applies `entries` (in order) of the journal `journal` to the store file `storeIndex` of the
// writer's container. `beforeCommit` sees the outcome inside the transaction, just before its
// commit. Fails with the store's error (SQLITE_BUSY while another connection holds the file);
// nothing of it is written then.
Expected<Applied, StoreError> apply(ModelContext& writer, int storeIndex, const QString& journal,
                                    const std::vector<UserWriteEntry>& entries,
                                    const std::function<void(const Applied&)>& beforeCommit = {});

// At the open of a store: applies the journals that runs which have ended left beside the store
// file `storeIndex`, then removes them. A journal its run still holds is that run's; one the
// store cannot take now (another writer holds it for long) is left for later (`waiting`).
struct LeftJournals {
    QStringList typeNames; // written, sorted
    int waiting = 0;
};
LeftJournals applyLeftJournals(ModelContext& writer, int storeIndex);

} // namespace UserWriteReplay

} // namespace tirn
