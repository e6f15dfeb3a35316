/*
 * Writes journal entries into a store file, one transaction per call of `apply`, and notes in a
 * table of that file how far each journal got, so that a repeated attempt skips what is already
 * there. `stage` turns an entry's writes into changes on the writer's objects, the context saves
 * them under the entry's own time, and `outcomeOf` reports what became of each write. A `Batch`
 * links these steps by sequence and position. `applyLeftJournals` sends whole journals of ended
 * runs through `apply`, while `readLeftJournals` only reads them and hands them over open. A
 * failure once the transaction is open rolls back both the context and the database.
 */
#include "model/journal/UserWriteReplay.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/journal/UserWriteFile.h"
#include "model/journal/UserWriteReplayRule.h"
#include "model/store/DeferredSearchText.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/StoreIdentity.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace tirn {

namespace {

const QString logTag = QStringLiteral("FLOW");

QString quoted(const QString& identifier)
{
    return SqliteDatabase::quoted(identifier);
}

// The highest sequence of `journal` already in this store file, or 0 when the table has no row for
// it, in which case every entry numbered from 1 up is still to be written.
Expected<qint64, StoreError> appliedThrough(SqliteDatabase& db, const QString& journal)
{
    auto rows =
        db.query(QStringLiteral("SELECT applied FROM %1 WHERE journal = ?").arg(quoted(UserWriteReplay::tableName())),
                 {journal});
    if (!rows)
        return unexpected(rows.error());
    return rows->empty() ? 0 : integerAt(rows->front(), 0);
}

QString storeName(ModelContext& writer, int storeIndex)
{
    return QFileInfo(writer.container().configuration(storeIndex).filePath).fileName();
}

// What one batch holds on to while it is written: the objects each write changed, by place.
struct Batch {
    // Keeps the objects alive for the whole batch. A note kept apart is held here alone, as it
    // gets no place.
    std::vector<std::shared_ptr<PersistentModel>> held;
    // A later write of the same batch finds a new record here, even before a save has put it in
    // the file.
    QHash<QString, std::shared_ptr<PersistentModel>> inserted; // by record key
    // A place is the entry's sequence and the write's index in it: the third write of entry 41 is
    // (41, 2).
    QHash<QPair<qint64, qint64>, std::shared_ptr<PersistentModel>> byPlace;
    // The writes older than the version the store holds: nothing of them is written.
    QSet<QPair<qint64, qint64>> older;

    // The write at `place` leaves the version the store holds, `stored`, as it is.
    void keepStored(const QPair<qint64, qint64>& place, std::shared_ptr<PersistentModel> stored)
    {
        // The mark makes `outcomeOf` report the write as older, while the object under the same
        // place still gives it the stored row and values.
        older.insert(place);
        byPlace.insert(place, stored);
        held.push_back(std::move(stored));
    }
};

// Encodes the whole object, replaces the columns the write names and decodes it back, so the other
// columns keep what they held. `columns` and `values` run in parallel: with columns {2, 4},
// `values[1]` goes into column 4.
void setValues(PersistentModel& object, const UserWrite& write)
{
    const RecordType& type = *write.type;
    std::vector<SqlValue> values = type.encode(object);
    for (size_t i = 0; i < write.columns.size(); ++i) {
        // A column index beyond the type's columns is skipped rather than written out of bounds.
        if (write.columns[i] < values.size())
            values[write.columns[i]] = write.values[i];
    }
    type.decode(object, values);
}

// Changes objects in the context only; saving is the caller's step. An error may leave half an
// entry staged, which the rollback in `apply` discards. `deferred` is raised here and never
// lowered, so it can be shared by many calls.
Expected<void, StoreError> stage(ModelContext& writer, int storeIndex, const UserWriteEntry& entry, Batch& batch,
                                 bool& deferred)
{
    SqliteDatabase& db = writer.container().database(storeIndex);
    for (size_t p = 0; p < entry.writes.size(); ++p) {
        const UserWrite& write = entry.writes[p];
        // Such writes still take up an index, so the places of the writes after them do not shift.
        if (write.folded || !write.type)
            continue;
        const auto place = qMakePair(entry.sequence, qint64(p));
        // Removed by row number without loading objects, so there is no place to note; `outcomeOf`
        // passes over this kind as well.
        if (write.kind == UserWrite::Kind::removeRows) {
            writer.removeRows(*write.type, write.rows);
            continue;
        }
        if (write.kind == UserWrite::Kind::insert) {
            std::shared_ptr<PersistentModel> object(write.type->makeEmpty().release());
            setValues(*object, write);
            writer.insert(object);
            // Updates and removals of this record later in the batch resolve to this same object.
            batch.inserted.insert(write.recordKey(), object);
            batch.byPlace.insert(place, object);
            batch.held.push_back(std::move(object));
            continue;
        }
        // The batch is asked before the file: a record inserted by this very entry is not saved
        // yet, and a query would miss it.
        std::shared_ptr<PersistentModel> object = batch.inserted.value(write.recordKey());
        if (!object) {
            auto row = UserWriteReplay::locate(db, write);
            if (!row)
                return unexpected(row.error());
            // 0 means no such row. The object then stays null, and the removal or the rule below
            // settles what that means.
            if (*row > 0) {
                auto found = writer.fetchRows(*write.type, {*row});
                if (!found)
                    return unexpected(found.error());
                if (!found->empty())
                    object = found->front();
            }
        }
        // A record that is already gone needs no removal, and the write is reported as not found.
        if (write.kind == UserWrite::Kind::remove) {
            if (!object)
                continue;
            // A removal can lose to a version changed elsewhere. The record then stays, and the
            // write counts as older.
            if (!UserWriteReplayRule::removes(entry, write, *object)) {
                debugLog(QStringLiteral("STORE %1 : une %2 modifiée ailleurs après sa suppression ici garde cette "
                                        "version")
                             .arg(storeName(writer, storeIndex), UserWriteReplayRule::kindLabel(*write.type)),
                         logTag);
                batch.keepStored(place, std::move(object));
                continue;
            }
            writer.remove(object);
        } else {
            // The rule is given null when the record is missing. The plain write at the end
            // dereferences the object, so a missing record has to come back as `gone`, `keepApart`
            // or `revive`.
            auto verdict = UserWriteReplayRule::weigh(writer.container(), storeIndex, write, object.get());
            if (!verdict)
                return unexpected(verdict.error());
            // No place is noted, so the outcome says not found, and `noteNotKept` then records the
            // write's long texts as not kept.
            if (*verdict == UserWriteReplayRule::Verdict::gone) {
                const QString what = UserWriteReplayRule::weighs(*write.type)
                    ? QStringLiteral("une %1 supprimée entre-temps reste supprimée")
                          .arg(UserWriteReplayRule::kindLabel(*write.type))
                    : QStringLiteral("un enregistrement supprimé entre-temps reste supprimé");
                debugLog(QStringLiteral("STORE %1 : %2, sa modification n'est pas écrite")
                             .arg(storeName(writer, storeIndex), what),
                         logTag);
                continue;
            }
            if (*verdict == UserWriteReplayRule::Verdict::keepApart) {
                // The text goes into a new record, not the one the write names. Without a place,
                // the write itself is still reported as not found.
                std::shared_ptr<PersistentModel> kept = UserWriteReplayRule::keptApart(write);
                debugLog(QStringLiteral("STORE %1 : une note supprimée entre-temps, dont le journal d'une version "
                                        "antérieure ne tenait que les colonnes modifiées, ne peut revenir entière ; "
                                        "son texte est gardé dans une nouvelle note")
                             .arg(storeName(writer, storeIndex)),
                         logTag);
                writer.insert(kept);
                batch.held.push_back(std::move(kept));
                continue;
            }
            if (*verdict == UserWriteReplayRule::Verdict::older) {
                debugLog(QStringLiteral("STORE %1 : une %2 modifiée plus tard ailleurs garde sa version, la "
                                        "modification faite ici avant n'est pas écrite")
                             .arg(storeName(writer, storeIndex), UserWriteReplayRule::kindLabel(*write.type)),
                         logTag);
                batch.keepStored(place, std::move(object));
                continue;
            }
            if (*verdict == UserWriteReplayRule::Verdict::revive) {
                // Deleted before this edit: the record comes back as the user had it.
                debugLog(QStringLiteral("STORE %1 : une %2 supprimée avant d'être modifiée ici est rétablie")
                             .arg(storeName(writer, storeIndex), UserWriteReplayRule::kindLabel(*write.type)),
                         logTag);
                // Built from an empty object, so columns the write does not carry take the values
                // `makeEmpty` gives. Listing it in `inserted` lets later writes of the batch
                // change it instead of reviving it a second time.
                object.reset(write.type->makeEmpty().release());
                setValues(*object, write);
                writer.insert(object);
                batch.inserted.insert(write.recordKey(), object);
            } else {
                setValues(*object, write);
            }
            // One searchable column whose value is deferred is enough to raise the flag for the
            // whole call.
            for (size_t i = 0; i < write.columns.size(); ++i) {
                const RecordColumn& column = write.type->columns()[write.columns[i]];
                deferred = deferred
                    || (hasOption(column.options, ColumnOption::searchable)
                        && DeferredSearchText::defers(write.values[i]));
            }
        }
        // The place takes its copy of the pointer first, because the next line moves `object`
        // away.
        batch.byPlace.insert(place, object);
        batch.held.push_back(std::move(object));
    }
    return {};
}

// Gives one outcome per write, in order, even for those skipped, so that callers can match
// outcomes and writes by index. `writePending` calls it after every entry is saved, when new
// records have their row numbers.
UserWriteReplay::EntryOutcome outcomeOf(ModelContext& writer, const UserWriteEntry& entry, const Batch& batch)
{
    UserWriteReplay::EntryOutcome outcome{entry.sequence, {}};
    for (size_t p = 0; p < entry.writes.size(); ++p) {
        const UserWrite& write = entry.writes[p];
        UserWriteReplay::WriteOutcome one;
        if (!write.folded && write.kind != UserWrite::Kind::removeRows) {
            const std::shared_ptr<PersistentModel> object = batch.byPlace.value(qMakePair(entry.sequence, qint64(p)));
            // A removal counts as found once it had an object. For inserts and updates, an object
            // deleted later in the batch counts as not found.
            one.found = object != nullptr && (write.kind == UserWrite::Kind::remove || !object->isDeleted());
            one.older = batch.older.contains(qMakePair(entry.sequence, qint64(p)));
            if (object) {
                one.rowID = object->persistentModelID().rowID;
                // A removed record has no stored row to give back. For the others, a row that
                // cannot be read becomes an empty list, not a failure.
                if (write.kind != UserWrite::Kind::remove)
                    one.storedRow = writer.storedRowOf(*object).value_or(std::vector<SqlValue>());
            }
        }
        outcome.writes.push_back(std::move(one));
    }
    return outcome;
}

void logUnreadable(const StoreConfiguration& config, const StoreError& error)
{
    debugLog(QStringLiteral("STORE %1 : journal des écritures illisible (%2), laissé en place")
                 .arg(QFileInfo(config.filePath).fileName(), error.message),
             logTag);
}

// The entries of `left` still in its file only, written a page at a time, each saved on its own
// and stamped with the time it was made; the writer's connection gives up between two pages once
// the run ends.
Expected<void, StoreError> writeOthers(ModelContext& writer, int storeIndex, const UserWriteFile::Left& left,
                                       UserWriteReplay::Applied& applied)
{
    // The same connection that carries the transaction, so asking whether it is giving up reflects
    // the end of the run.
    SqliteDatabase& db = writer.container().database(storeIndex);
    // The page callback can only answer whether to go on, so its own error leaves through this
    // variable, apart from an error of the reading itself.
    std::optional<StoreError> failed;
    auto read = UserWriteFile::readOthers(left, db, [&](std::vector<UserWriteEntry>& page) {
        if (db.givingUp()) {
            // Code 5 makes the caller treat the end of the run like a held file: the entries wait,
            // and no refusal is reported.
            failed = StoreError{StoreError::Code::saveFailed, 5, QStringLiteral("the run is ending")};
            return false;
        }
        // A fresh batch for each page lets the objects of the previous page go. Records that page
        // inserted are already saved, so `locate` finds them in the file.
        Batch batch;
        for (const UserWriteEntry& entry : page) {
            if (auto staged = stage(writer, storeIndex, entry, batch, applied.deferredText); !staged) {
                failed = staged.error();
                return false;
            }
            for (const UserWrite& write : entry.writes)
                if (write.type && !applied.othersTypeNames.contains(write.type->name()))
                    applied.othersTypeNames << write.type->name();
            // All of an entry's writes may have been skipped or outweighed, which leaves nothing
            // to save.
            if (!writer.hasChanges())
                continue;
            // A time of 0 or less means none is known, and the save then goes without a stamp.
            writer.setSaveStamp(entry.savedAtMs > 0 ? std::optional<qint64>(entry.savedAtMs) : std::nullopt);
            const auto saved = writer.save();
            // Cleared before the result is looked at, so that a failed save does not leave this
            // entry's time on the context.
            writer.setSaveStamp(std::nullopt);
            if (!saved) {
                failed = saved.error();
                return false;
            }
        }
        return true;
    });
    if (!read)
        return unexpected(read.error());
    if (failed)
        return unexpected(*failed);
    applied.othersTypeNames.sort();
    return {};
}

// The entries of a batch not in the store yet, in one transaction: a later write of a record
// carries what earlier ones wrote.
Expected<void, StoreError> writePending(ModelContext& writer, int storeIndex, std::vector<UserWriteEntry>& pending,
                                        UserWriteReplay::Applied& applied)
{
    // Folding changes `pending` itself: writes marked as folded are then skipped by `stage` and
    // `outcomeOf`.
    const std::vector<UserWriteEntry::Fold> folds = UserWriteEntry::fold(pending, true);
    // An entry that took a later one's values (a new record typed into) is stamped as late.
    QHash<qint64, qint64> stampOf;
    // Every entry's own time must be in the map before the folds below compare them.
    for (const UserWriteEntry& entry : pending)
        stampOf.insert(entry.sequence, entry.savedAtMs);
    // If entry 3, made at 1000, took in values of entry 7, made at 4000, entry 3 is saved with
    // 4000.
    for (const UserWriteEntry::Fold& fold : folds)
        stampOf[fold.intoSequence] = std::max(stampOf.value(fold.intoSequence), stampOf.value(fold.sequence));
    // Shared by all the entries, since a later one may change a record an earlier one inserted,
    // and the outcomes are read from it at the end.
    Batch batch;
    for (const UserWriteEntry& entry : pending) {
        if (auto staged = stage(writer, storeIndex, entry, batch, applied.deferredText); !staged)
            return unexpected(staged.error());
        for (const UserWrite& write : entry.writes)
            if (write.type && !applied.typeNames.contains(write.type->name()))
                applied.typeNames << write.type->name();
        if (!writer.hasChanges())
            continue;
        // Each entry's changes carry the time the user made them, not the time the file could
        // take them, nor that of another entry of the batch (an entry read after this save sees
        // what it wrote).
        const qint64 stamp = stampOf.value(entry.sequence);
        writer.setSaveStamp(stamp > 0 ? std::optional<qint64>(stamp) : std::nullopt);
        const auto saved = writer.save();
        writer.setSaveStamp(std::nullopt);
        if (!saved)
            return unexpected(saved.error());
    }
    applied.typeNames.sort();
    // Waits for the last save, so that each outcome shows the record as the whole batch leaves it.
    // Entries that changed nothing get an outcome too.
    for (const UserWriteEntry& entry : pending)
        applied.entries.push_back(outcomeOf(writer, entry, batch));
    return {};
}

// The journals runs that have ended left beside the store file of `config` that are its own, each
// holding its lock, in the order they were made; their entries are not read yet.
std::vector<UserWriteFile::Left> openLeftJournals(SqliteDatabase& store, const StoreConfiguration& config)
{
    // Each element keeps its journal open, and so locked, until its `db` is reset or the element
    // is destroyed.
    std::vector<UserWriteFile::Left> found;
    for (const QString& path : UserWriteFile::journals(config.filePath)) {
        auto left = UserWriteFile::openLeftUnread(path, config.types, store);
        if (!left) {
            // Held by its run, which goes on: it is that run's to apply.
            if ((left.error().sqliteCode & 0xff) != 5)
                logUnreadable(config, left.error());
            continue;
        }
        // An empty result is no error: the journal is passed over without a message.
        if (*left)
            found.push_back(std::move(**left));
    }
    // Order matters, because a later journal may change the same records, and its values must be
    // written last.
    std::sort(found.begin(), found.end(), &UserWriteFile::madeBefore);
    return found;
}

} // namespace

QString UserWriteReplay::tableName()
{
    return QStringLiteral("_UserWrites");
}

// The table has one row per journal, keyed by the journal's file name. It must exist before
// `apply` or `readLeftJournals` ask how far a journal got; creating it again changes nothing.
Expected<void, StoreError> UserWriteReplay::prepare(SqliteDatabase& db)
{
    return db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (journal TEXT PRIMARY KEY, applied INTEGER NOT NULL, "
                                  "appliedAt INTEGER NOT NULL)")
                       .arg(quoted(tableName())),
                   StoreError::Code::schemaFailed);
}

// Gives the row number of the write's record in this store file, or 0 when there is none. The
// write must have a type.
Expected<qint64, StoreError> UserWriteReplay::locate(SqliteDatabase& db, const UserWrite& write)
{
    const QString pk = quoted(RecordType::primaryKeyColumn());
    if (write.type->columnIndex(QStringLiteral("id")) < 0) {
        // A type without an `id` is known by its row alone.
        auto rows = db.query(QStringLiteral("SELECT %1 FROM %2 WHERE %1 = ?").arg(pk, quoted(write.type->name())),
                             {write.rowID});
        if (!rows)
            return unexpected(rows.error());
        return rows->empty() ? 0 : integerAt(rows->front(), 0);
    }
    // `IS` also matches a null identifier, which `=` would not. If rows 4, 9 and 12 share the
    // identifier, a write naming row 9 gets 9, while one naming row 7, not among them, gets the
    // highest, 12.
    auto rows = db.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS ? ORDER BY (%1 = ?) DESC, %1 DESC LIMIT 1")
                             .arg(pk, quoted(write.type->name()), quoted(QStringLiteral("id"))),
                         {write.recordID, write.rowID});
    if (!rows)
        return unexpected(rows.error());
    return rows->empty() ? 0 : integerAt(rows->front(), 0);
}

// Entries must come in ascending sequence, as the last pending one is noted as the highest. On
// success the result covers both the entries written now and those the file already held. On
// failure nothing of the batch stays in the file.
Expected<UserWriteReplay::Applied, StoreError> UserWriteReplay::apply(
    ModelContext& writer, int storeIndex, const QString& journal, const std::vector<UserWriteEntry>& entries,
    const std::function<void(const Applied&)>& beforeCommit, const std::vector<Carried>& carried)
{
    SqliteDatabase& db = writer.container().database(storeIndex);
    // Nothing is open yet if this fails, so there is nothing to roll back.
    if (auto begun = db.begin(); !begun)
        return unexpected(begun.error());
    // The context drops its staged changes along with the transaction; otherwise they would be
    // saved with the next batch.
    auto fail = [&](StoreError e) {
        writer.rollback();
        db.rollback();
        return unexpected(e);
    };
    // A file of an earlier version lacks what the writes go into until the run's open prepares
    // it (another program holds it meanwhile): it waits as a held file does.
    const auto version = db.userVersion();
    if (!version)
        return fail(version.error());
    // Code 5 again: `writeStore` sees a busy store through `isBusy`, and `applyLeftJournals`
    // counts the journal as waiting.
    if (*version < ModelContainer::schemaVersion)
        return fail(StoreError{StoreError::Code::saveFailed, 5, QStringLiteral("the store file is not prepared yet")});
    const auto through = appliedThrough(db, journal);
    if (!through)
        return fail(through.error());
    // What the file holds already (the commit went, the trim did not) is left as it is.
    std::vector<UserWriteEntry> pending;
    Applied applied;
    for (const UserWriteEntry& entry : entries) {
        // With 40 noted for this journal, entries 38 to 40 are only reported and 41 onwards are
        // written.
        if (entry.sequence > *through) {
            pending.push_back(entry);
            continue;
        }
        // Sized to the entry's writes so that positions still match. Only inserts are looked up;
        // the other outcomes keep their default values.
        EntryOutcome held{entry.sequence, std::vector<WriteOutcome>(entry.writes.size())};
        // Where those of its records went that a context may still wait to know of.
        for (size_t p = 0; p < entry.writes.size(); ++p) {
            if (entry.writes[p].kind != UserWrite::Kind::insert || !entry.writes[p].type)
                continue;
            auto row = UserWriteReplay::locate(db, entry.writes[p]);
            if (!row)
                return fail(row.error());
            held.writes[p].found = *row > 0;
            held.writes[p].rowID = *row;
        }
        applied.entries.push_back(std::move(held));
    }
    // Entries still in a carried journal's file are work to do even when the batch brings nothing
    // new.
    const bool others = std::any_of(carried.begin(), carried.end(),
                                    [](const Carried& c) { return c.others && c.others->othersInFile; });
    // Nothing was changed, so the transaction is simply ended. On this path `beforeCommit` is not
    // called and the carried journals are not noted.
    if (pending.empty() && !others) {
        db.rollback();
        return applied;
    }
    // What the carried journals still hold in their files only is older than anything of the
    // batch, and goes first.
    for (const Carried& one : carried)
        if (one.others && one.others->othersInFile)
            if (auto written = writeOthers(writer, storeIndex, *one.others, applied); !written)
                return fail(written.error());
    if (!pending.empty())
        if (auto written = writePending(writer, storeIndex, pending, applied); !written)
            return fail(written.error());
    std::vector<Carried> noted = carried;
    // This journal is noted only if it wrote something, since `back()` needs at least one pending
    // entry.
    if (!pending.empty())
        noted.push_back({journal, pending.back().sequence, nullptr});
    for (const Carried& one : noted) {
        // Part of the same transaction as the writes, so the file holds both the records and the
        // number, or neither. `max` keeps the number from going down: 40 stays 40 when 35 is
        // noted.
        if (auto r = db.execute(QStringLiteral("INSERT INTO %1 (journal, applied, appliedAt) VALUES (?, ?, ?) "
                                               "ON CONFLICT (journal) DO UPDATE SET applied = max(applied, "
                                               "excluded.applied), appliedAt = excluded.appliedAt")
                                    .arg(quoted(tableName())),
                                {one.journal, one.through, Clock::now().toMSecsSinceEpoch()});
            !r)
            return fail(r.error());
    }
    // Called with complete outcomes while the commit can still fail. A caller that publishes
    // anything here must take it back when `apply` returns an error, as `writeStore` does with
    // `committed`.
    if (beforeCommit)
        beforeCommit(applied);
    if (auto committed = db.commit(); !committed)
        return fail(committed.error());
    return applied;
}

// Each journal goes through its own call of `apply`, so one that fails stays in its file and is
// counted in `waiting` while the others are still tried.
UserWriteReplay::LeftJournals UserWriteReplay::applyLeftJournals(ModelContext& writer, int storeIndex)
{
    const StoreConfiguration& config = writer.container().configuration(storeIndex);
    const QString store = QFileInfo(config.filePath).fileName();
    LeftJournals done;
    QStringList& written = done.typeNames;
    std::vector<UserWriteFile::Left> found = openLeftJournals(writer.container().database(storeIndex), config);
    for (UserWriteFile::Left& left : found) {
        // Taken before the reading, so that a journal that proves unreadable still counts towards
        // the highest place.
        done.highestPlace = std::max(done.highestPlace, left.place);
        const QString name = UserWriteFile::nameOf(left.path);
        if (auto read = UserWriteFile::readAll(left, writer.container().database(storeIndex)); !read) {
            // Not counted as waiting: the file stays, but it does not make the store's thread try
            // again.
            logUnreadable(config, read.error());
            continue;
        }
        auto applied = apply(writer, storeIndex, name, left.entries);
        if (!applied) {
            ++done.waiting;
            debugLog(
                QStringLiteral("STORE %1 : écritures d'une session précédente pas encore faites (%2), gardées dans "
                               "leur journal")
                    .arg(store, applied.error().message),
                logTag);
            continue;
        }
        // Closed first, then removed, and only after the commit. If the run ends in between, the
        // next `apply` finds every sequence already noted and writes nothing twice.
        left.db.reset();
        UserWriteFile::remove(left.path);
        if (!left.entries.empty())
            debugLog(QStringLiteral("STORE %1 : %2 enregistrement(s) d'une session précédente faits depuis son journal")
                         .arg(store)
                         .arg(left.entries.size()),
                     logTag);
        // Reached only for journals that were applied, so the list names types whose records may
        // really have changed.
        for (const QString& type : applied->typeNames)
            if (!written.contains(type))
                written << type;
    }
    written.sort();
    return done;
}

// Writes nothing to the store. It returns the journals that still hold something, open and locked,
// for the caller to take over, and removes those whose entries the store already has.
UserWriteReplay::LeftWrites UserWriteReplay::readLeftJournals(SqliteDatabase& store,
                                                              const StoreConfiguration& configuration, Reading reading)
{
    LeftWrites left;
    auto identity = StoreIdentity::read(store);
    // An identity that cannot be read counts as none.
    left.storeNamed = identity && !identity->isEmpty();
    // The records a user types into are those the store weighs whole.
    QStringList typedInto;
    for (const RecordType* type : configuration.types)
        if (UserWriteReplayRule::weighs(*type))
            typedInto << type->name();
    // One set serves every journal, so what a reading adds to it is there for the next.
    QSet<QString> records;
    for (UserWriteFile::Left& journal : openLeftJournals(store, configuration)) {
        // The guard avoids an overflow at the largest value. Places 3 and 7 give 8 as the next.
        if (journal.place < std::numeric_limits<qint64>::max())
            left.nextPlace = std::max(left.nextPlace, journal.place + 1);
        // What the store holds of it already (a run that ended between the store's commit and
        // the journal's trim) is not taken again; a journal with nothing else goes.
        const qint64 through = appliedThrough(store, UserWriteFile::nameOf(journal.path)).value_or(0);
        // The typed reading may leave entries behind in the file, which `othersInFile` tells;
        // `apply` writes those later through `writeOthers`.
        const auto read = reading == Reading::whole
            ? UserWriteFile::readAll(journal, store)
            : UserWriteFile::readTyped(journal, store, through, typedInto, records);
        if (!read) {
            logUnreadable(configuration, read.error());
            continue;
        }
        // With 12 noted, entries 11 and 12 go and 13 stays.
        std::erase_if(journal.entries, [through](const UserWriteEntry& e) { return e.sequence <= through; });
        // An empty list is not enough to remove the file, since entries may still be waiting in it
        // unread.
        if (journal.entries.empty() && !journal.othersInFile) {
            journal.db.reset();
            UserWriteFile::remove(journal.path);
            continue;
        }
        left.othersInFiles = left.othersInFiles || journal.othersInFile;
        // Moved, so that the open journal and its lock pass to the result instead of ending with
        // this loop.
        left.journals.push_back(std::move(journal));
    }
    return left;
}

} // namespace tirn
