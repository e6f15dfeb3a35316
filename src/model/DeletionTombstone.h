#pragma once

#include "model/PersistentModel.h"
#include "model/RecordType.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace tirn {

class ModelContext;

// The trace that a note, mode, prompt preset or dictionary entry was deleted, so that
// imports and other devices do not bring it back. Synced. Written through
// DataBackup::recordDeletion.
class DeletionTombstone : public PersistentModel {
public:
    // Every field at its default (the store's initialiser for loaded rows).
    DeletionTombstone();
    DeletionTombstone(const QUuid& recordID, const QString& typeRaw, const QDateTime& deletedAt);

    // The kind of a deleted record, as stored in `typeRaw`.
    enum class Kind { note, mode, prompt, dictionary };
    static QString typeRawOf(Kind kind);
    // Keeps one tombstone per deleted record on this device: moves an existing one's date
    // forward (never back) and sets its kind, or inserts a new one. `deletedAt` is read from this
    // computer's clock, and the tombstone dated at it as the store's clock counts it
    // (`StoreClock`), the time every computer weighs the deletion at, and no earlier than the
    // version the context holds of the record (the deletion is made on it). Does not save: the
    // caller deletes the record and saves. Never fails. The context's thread.
    static void record(const QUuid& recordID, Kind kind, const QDateTime& deletedAt, ModelContext& context);
    // The same for many records at once, with one read of the tombstones they already have:
    // for a pass that deletes a page of records. The context's thread.
    struct Deletion {
        QUuid recordID;
        QDateTime deletedAt;
    };
    static void recordAll(const std::vector<Deletion>& deletions, Kind kind, ModelContext& context);

    // The rule between a deletion dated `deletedAt` and an edit of the record made at `editedAt`,
    // on every road: the deletion wins unless the edit is strictly later (a tie goes to the
    // deletion).
    static bool deletes(const QDateTime& deletedAt, const QDateTime& editedAt);
    // The same at `now` for a deletion a store counts from `deletedAt` while its deleter wrote
    // `writtenAt` (a date beyond tomorrow counts from its receipt). An edit still dated more than
    // `farAheadMs` after now was not made by a right clock since the deletion came: dated as far
    // ahead as the deletion was written (by a clock as far ahead, or made on a version so dated,
    // as the deletion may have been: EditStamp), it meets the deletion at the date written.
    static bool deletes(const QDateTime& deletedAt, const std::optional<QDateTime>& writtenAt,
                        const QDateTime& editedAt, const QDateTime& now);
    // How far past a store's time a date is taken as written (sync/DeletionRule).
    static constexpr qint64 farAheadMs = 24LL * 60 * 60 * 1000;
    // The record types a tombstone names: notes, modes, prompt presets and dictionary entries.
    static const std::vector<const RecordType*>& deletableTypes();

    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    QUuid id;
    QUuid recordID;
    QString typeRaw; // "note", "mode", "prompt" or "dictionary"
    QDateTime deletedAt;
    // The date the deleter wrote, when this store counts the deletion from another date (one
    // written by a clock far ahead counts from its receipt): what tells the same deletion,
    // counted by two computers, from another.
    std::optional<QDateTime> writtenAt;
    QUuid dedupSalt;
};

} // namespace tirn
