#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/journal/UserWrite.h"
#include "model/journal/UserWriteFile.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace tirn {

class ModelContext;
class SqliteDatabase;
struct StoreConfiguration;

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
    // Written from the files of the journals carried (`Carried::others`), sorted.
    QStringList othersTypeNames;
};

// A journal whose entries a batch carries whole, and how far, in its own numbers: noted in the
// same transaction as the batch (a journal an ended run left, which this run took over). Its
// entries the run did not take over (`UserWriteFile::readTyped`), still in its file only, are
// written from there first, in that transaction, before anything of the batch: once it commits,
// all of the journal is in the store, whenever the run ends.
struct Carried {
    QString journal;
    qint64 through = 0;
    const UserWriteFile::Left* others = nullptr;
};

// Applies `entries` (in order) of the journal `journal` to the store file `storeIndex` of the
// writer's container, noting `carried` as applied too. `beforeCommit` sees the outcome inside
// the transaction, just before its commit. Fails with the store's error (SQLITE_BUSY while
// another connection holds the file, or once the writer's connection gives up: the run ends
// while the carried journals' entries are written); nothing of it is written then.
Expected<Applied, StoreError> apply(ModelContext& writer, int storeIndex, const QString& journal,
                                    const std::vector<UserWriteEntry>& entries,
                                    const std::function<void(const Applied&)>& beforeCommit = {},
                                    const std::vector<Carried>& carried = {});

// The row a write names in `db`: the row it knows, when that row still has the record's `id`,
// else the newest row with that `id`; 0 when the record is gone.
Expected<qint64, StoreError> locate(SqliteDatabase& db, const UserWrite& write);

// At the open of a store: applies the journals that runs which have ended left beside the store
// file `storeIndex`, in the order they were made, then removes them. A journal its run still
// holds is that run's; one the store cannot take now (another writer holds it for long) is left
// for later (`waiting`).
struct LeftJournals {
    QStringList typeNames; // written, sorted
    int waiting = 0;
    qint64 highestPlace = 0; // of the journals found (`UserWriteFile::Left::place`)
};
LeftJournals applyLeftJournals(ModelContext& writer, int storeIndex);

// What the journals of runs that have ended left beside a store file, read and not written, when
// the open cannot write them (another writer holds the file, or they are too long to write
// before the window): the run takes them over, holding their locks, shows their writes as its own
// and writes them into the file with its own once the file takes them (`UserWriteJournal`).
// Their entries the file holds already are left out. Read `whole`, or only the entries of the
// records a user types into (`typedInto`: notes, modes, prompt presets, dictionary entries, with
// the records written beside them), each record's newest values in memory, the others (a long
// stream of dictations) left in their files until they go into the store, before the entries
// read (`Carried::others`).
struct LeftWrites {
    std::vector<UserWriteFile::Left> journals; // in the order they were made
    // The place of the run's own journal among the journals beside the file, above each of them.
    qint64 nextPlace = 1;
    // Whether the file names itself (its identifier is not the one proposed for it).
    bool storeNamed = true;
    // Whether entries of them are left in their files (`UserWriteFile::Left::othersInFile`).
    bool othersInFiles = false;
};
enum class Reading { whole, typedInto };
LeftWrites readLeftJournals(SqliteDatabase& store, const StoreConfiguration& configuration, Reading reading);

} // namespace UserWriteReplay

} // namespace tirn
