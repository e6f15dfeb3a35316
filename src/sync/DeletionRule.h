#pragma once

#include "model/DeletionTombstone.h"
#include "sync/HybridClock.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace tirn {

class ModelContext;
class PersistentModel;
class RecordType;
class SqliteDatabase;

// The one rule between the deletion of a note, mode, prompt preset or dictionary entry and an
// edit of it, taken on every road a deletion travels: the import of a document (a file, the
// document sync, the move's copy), the store's mirror and the journal of the user's writes
// (model/UserWriteReplayRule, which takes the tie from DeletionTombstone::deletes, as this
// class does). A tombstone removes the record unless
// the record was edited strictly after the deletion (its `updatedAt` later than `deletedAt`),
// and a version of the record that comes in afterwards is taken only when it is dated after the
// deletion: a tie goes to the deletion.
//
// A store weighs a tombstone when it takes it in (one it did not hold, or one that changes the
// date of the one it holds), against the records it holds then and the versions that come in
// later; a tombstone it already holds keeps its verdicts, so an edit that outlived a deletion
// stays, whatever else is imported afterwards.
//
// The user's deletion is dated no earlier than the version it deleted (`deletionStamp`), as an
// edit is dated after the version it was made on, so that on every road it wins over what it
// saw.
//
// A deletion dated beyond tomorrow was written by a wrong clock: it counts as made when the
// store takes it in, and keeps the date as written in `writtenAt`, which tells the same
// deletion (its `writtenAt`, else its `deletedAt`) wherever it travels. A version still dated
// beyond tomorrow meets it as written: no right clock made that version after the deletion
// came, and the deletion may have been made on it (or on one edited on top of it). Two
// tombstones of one record meet by `takenIn`, the one held and the one arriving alike, whatever
// the road:
//  - one far ahead of now counts from the other's date, or from now when both are, or when the
//    other names another written date (a deletion made again after the one it counted);
//  - the same deletion counted by two computers keeps the earlier count, so that every computer
//    ends on the first receipt and an edit made after it outlives it everywhere;
//  - otherwise the later deletion counts (a deletion made again after an edit), never an earlier.
// A tombstone held far ahead of now (one an earlier version kept as written) is weighed as one
// arriving, at each import, so that it stops keeping later edits out. A tombstone the mirror
// brings counts no later than the save that wrote it (its change stamp), for the ones a
// program that kept such a date as written sent, and one this computer saved and has not sent
// yet no later than the stamp it will go out with, as the others will count it. On the mirror's
// road and on the whole-data document's (by what it carries of the computers' clocks,
// `DeviceClocks`) an edit saved on a computer whose clock runs behind counts from its time as
// that computer's clock learnt the others' (`editedAt`), so that an edit made after a deletion
// in real time outlives it there too.
//
// Pure functions, but `held` and `editedHereAt`, which read the context or the store file they
// are given (on its thread).
class DeletionRule {
public:
    // How far past this computer's time a deletion's date is taken as written: as for the
    // mirror's stamps.
    static constexpr qint64 maxAheadMs = HybridClock::maxAheadMs;
    static_assert(maxAheadMs == DeletionTombstone::farAheadMs, "one bound for the deletions on every road");

    // A deletion as a store counts it: from `deletedAt`, written by its deleter at `writtenAt`
    // when that is another date.
    struct Counted {
        QDateTime deletedAt;
        std::optional<QDateTime> writtenAt;
        // The date its deleter wrote: the same for every count of one deletion.
        QDateTime written() const { return writtenAt.value_or(deletedAt); }
        bool operator==(const Counted&) const = default;
    };
    // The deletion a store keeps for a record at `now` when `arriving` meets the one it holds
    // (`held`; none when it holds none), by the rule above. A tombstone held alone is weighed as
    // arriving with nothing held.
    static Counted takenIn(const std::optional<Counted>& held, const Counted& arriving, const QDateTime& now);
    static bool isFarAhead(const QDateTime& written, const QDateTime& now);

    // Whether a deletion dated `deletedAt` wins over an edit made at `editedAt`.
    static bool deletes(const QDateTime& deletedAt, const QDateTime& editedAt);
    // The same at `now` for a deletion as a store counts it: an edit still dated beyond
    // tomorrow meets it at the date its deleter wrote (DeletionTombstone::deletes).
    static bool deletes(const Counted& deletion, const QDateTime& editedAt, const QDateTime& now);
    // The same, a record that outlives the deletion said in the log under `label`.
    static bool deletes(const QDateTime& deletedAt, const QDateTime& editedAt, const QString& label);
    static bool deletes(const Counted& deletion, const QDateTime& editedAt, const QDateTime& now, const QString& label);
    // The save that wrote a version of a record on the mirror's road: its stamp, and how far the
    // clock of the computer that saved it moved that computer's time (`HybridClock::offsetMs`).
    struct Saved {
        QString stamp;
        qint64 clockOffsetMs = 0;
    };
    // The same for a note, mode, prompt preset or dictionary entry, named by `labelOf`, whose
    // version `saved` wrote (`editedAt`; its `updatedAt` alone when the save is not known).
    static bool deletes(const Counted& deletion, const PersistentModel& record, const Saved& saved,
                        const QDateTime& now);
    static bool deletes(const QDateTime& deletedAt, const PersistentModel& record, const Saved& saved);
    static bool deletes(const QDateTime& deletedAt, const PersistentModel& record);

    // The kinds a tombstone names.
    static const std::vector<const RecordType*>& deletableTypes();
    static bool isDeletable(const RecordType& type);
    // A record of those kinds: its `id` and its last edit.
    struct Edited {
        QUuid id;
        QDateTime updatedAt;
        QString editor; // lastEditedDeviceID
    };
    static std::optional<Edited> editedOf(const PersistentModel& record);
    // How the log names a record: a note's title, the name of a mode or prompt, the term of an
    // entry, or a stand-in when it has none.
    static QString labelOf(const PersistentModel& record);

    // A tombstone that came by the mirror, stamped `stamp` when it was saved: the earlier of the
    // two dates (its own date when the stamp says nothing).
    static QDateTime heldAt(const QDateTime& deletedAt, const QString& stamp);
    // When a version edited at `updatedAt` on the computer `editor` (its `lastEditedDeviceID`)
    // counts as edited against a deletion, as a deletion counts by `heldAt`: never earlier than
    // `updatedAt`; when the computer that saved it is the one that edited it and its clock ran
    // behind the others' (a positive offset), `updatedAt` moved by that offset (at most
    // `HybridClock::maxOffsetMs`), and never later than the save's stamp. A version saved by
    // another computer than its editor (an import, a merge) keeps `updatedAt`: that date was
    // written by another clock.
    static QDateTime editedAt(const QDateTime& updatedAt, const QString& editor, const Saved& saved);
    // The same for an edit this computer saves now into the store file `db`, by what the store's
    // mirror clock learnt (none in a store that was never mirrored): the journal of the user's
    // writes counts a write replayed into a store that a mirror page changed meanwhile this way
    // (UserWriteReplayRule::setEditCount). Reads `db`, on the caller's thread.
    static QDateTime editedHereAt(SqliteDatabase& db, const QDateTime& updatedAt, const QString& editor);
    // Who saved the versions and tombstones a mirror page is weighed against: its writer moved
    // its time by `writerOffsetMs`; a save here not sent yet (`unexported`, by
    // `MirrorTables::rowKey`: its time) goes out stamped by `clock`.
    struct Savers {
        const HybridClock& clock;
        const QHash<QString, qint64>& unexported;
        qint64 writerOffsetMs = 0;
        // The save of this computer's that the row of `type` waits to send, after the version
        // stamped `previous`: the stamp and offset it will go out with.
        std::optional<Saved> unsent(const QString& type, qint64 rowID, const QString& previous) const;
    };

    // What a store's mirror counts this computer's saves by, read from its file (on the caller's
    // thread): what its clock learnt, and the saves not sent yet. None in a store that was never
    // mirrored, or when it cannot be read.
    struct MirrorCount {
        HybridClock clock;
        QHash<QString, qint64> unexported;
        Savers savers() const { return Savers{clock, unexported, 0}; }
    };
    static std::optional<MirrorCount> mirrorCountOf(SqliteDatabase& db);
    // The saves that wrote these rows of `type` in the context's store: the one the mirror's
    // state names, or this computer's own when one is not sent yet (by `savers`). None for a row
    // that never travelled and waits for no export, or when the state cannot be read.
    static QHash<qint64, Saved> savesOf(ModelContext& context, const RecordType& type, const std::vector<qint64>& rows,
                                        const Savers& savers);

    // The deletions the context holds for these records: the first of each record's tombstones
    // (the one a change of the count is written to) and the latest deletion among them, each one
    // that came by the mirror unchanged counted by `heldAt`, and, on the mirror's road
    // (`savers`), each one saved here and not sent yet by the stamp it will go out with. A failed
    // read gives none.
    struct Held {
        std::shared_ptr<DeletionTombstone> first;
        Counted at;
    };
    static QHash<QUuid, Held> held(ModelContext& context, const std::vector<QUuid>& recordIDs,
                                   const Savers* savers = nullptr);
};

} // namespace tirn
