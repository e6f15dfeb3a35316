#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace tirn {

class ModelContainer;
class PersistentModel;
class RecordType;
class SqliteDatabase;
struct UserWrite;
struct UserWriteEntry;

// How the journal of the user's writes weighs a write of a note, mode, prompt preset or
// dictionary entry against the store it goes into, whatever wrote the store meanwhile (an
// import, a sync's merge, a mirror page, another program): as an edit made at its own time, the
// record's `updatedAt` as the user's context had it, by the rules of every road. Such a write
// carries the whole record. The record's newer edit wins whole: the write goes in when it is
// not older than the version the store holds, which it then replaces whole (never a mix of two
// versions' columns), and writes nothing when the store holds a version dated strictly later,
// whoever wrote it: every edit is stamped after the version it was made on (EditStamp), so only
// a version the user never saw can be later, and the clocks then decide, as on every road. A
// record the store no longer holds comes back whole when a tombstone says it was
// deleted strictly before the edit (`DeletionTombstone::deletes`, the edit counted by
// `setEditCount`'s rule, as the store's mirror counts it), and stays gone otherwise (a
// write of a few columns cannot bring it back: a note's text is then kept in a new note). The
// other record types are written as they come, and stay gone once deleted. A deletion the user
// made is weighed the same way, as a tombstone dated when it was made and no earlier than the
// version it deleted (`deletionStamp`): it removes the version the store holds unless that one
// is dated strictly after it (an edit it never saw). Disk; the thread of the writer's container.
class UserWriteReplayRule {
public:
    // Whether the writes of `type` are weighed (and so carry the whole record).
    static bool weighs(const RecordType& type);
    // How the log names a record of a weighed type, in the words of the window (never a type name).
    static QString kindLabel(const RecordType& type);

    enum class Verdict {
        write,  // written into the record the store holds
        older,  // the store holds a later version of the record: nothing is written
        gone,   // the record is gone, and stays so
        revive, // deleted before this edit: the record comes back whole, in a new row
        // A write of only the columns it changed (a journal an earlier version of the program
        // left) into a note gone meanwhile, not by a deletion made after it: the record cannot
        // come back whole, so its text goes into a new note of its own (`keptApart`).
        keepApart,
    };
    // The verdict on the update `write` of the store file `storeIndex` of `writer`, whose record
    // the store holds as `stored` (null: no row has its `id`).
    static Expected<Verdict, StoreError> weigh(ModelContainer& writer, int storeIndex, const UserWrite& write,
                                               const PersistentModel* stored);

    // Whether the removal `removal` of the entry `entry` removes the record the store holds as
    // `stored`: always for the types not weighed; otherwise unless that version was edited
    // strictly after the deletion (`DeletionTombstone::deletes`), whoever wrote it: the user's
    // deletion is dated no earlier than the version it was made on.
    static bool removes(const UserWriteEntry& entry, const UserWrite& removal, const PersistentModel& stored);
    // When the user deleted the record `removal` names: the date of the tombstone the same save
    // wrote for it, else the time of the save.
    static QDateTime deletedAt(const UserWriteEntry& entry, const UserWrite& removal);

    // The new note that keeps the text of the write `write` (verdict `keepApart`): its title
    // says so, its content is the one written, dated now by this computer.
    static std::shared_ptr<PersistentModel> keptApart(const UserWrite& write);

    // The edit time a write carries (its `updatedAt`), when it carries one.
    static std::optional<QDateTime> editedAt(const UserWrite& write);
    // When an edit of this computer's dated `updatedAt`, made on `editor` (its
    // `lastEditedDeviceID`), counts against a deletion the store file `db` holds: as the layer
    // that mirrors the store counts it (moved by what the mirror's clock learnt of the other
    // computers' clocks), set by that layer; its own date until one is set, or when that layer
    // has nothing to say of the store. Any thread, `db` on its own.
    using EditCount = QDateTime (*)(SqliteDatabase& db, const QDateTime& updatedAt, const QString& editor);
    static void setEditCount(EditCount count);
    // The latest deletion the store file holds for the record `id`, when it holds one: the date
    // it counts from, and the one its deleter wrote when that is another.
    struct Deleted {
        QDateTime at;
        std::optional<QDateTime> writtenAt;
    };
    static Expected<std::optional<Deleted>, StoreError> deletedAt(ModelContainer& writer, int storeIndex,
                                                                  const UserWrite& write);
};

} // namespace tirn
