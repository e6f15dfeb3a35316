/*
 * Keeps the traces of deleted records and decides whether a deletion or an edit wins. Recording
 * goes through recordAll, which reads the tombstones already held, converts each deletion's date
 * to the store's clock where that differs from this computer's, then updates or inserts. The date
 * it settles on is what the two deletes() rules later weigh against an edit, so both sides depend
 * on the same treatment of ties and of dates far ahead.
 */
#include "model/DeletionTombstone.h"

#include "base/Clock.h"
#include "base/RandomUuid.h"
#include "model/DictionaryEntry.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QHash>

#include <algorithm>

namespace tirn {

namespace {

// The dates of the versions the context holds of these records of `T`, by record.
template <typename T>
QHash<QUuid, QDateTime> versionDates(const std::vector<QUuid>& ids, ModelContext& context)
{
    FetchDescriptor<T> named;
    named.where = {ColumnMatch::in(QStringLiteral("id"), ids)};
    QHash<QUuid, QDateTime> dates;
    // A record that is not found has no entry, which recordAll sees as an invalid date. When
    // several rows share an id, the last one read counts.
    for (const auto& record : context.fetchOrNone<T>(named))
        dates.insert(record->id, record->updatedAt);
    return dates;
}

// Turns the runtime kind into the record type the template needs; a new kind needs a case here, in
// typeRawOf and in deletableTypes.
QHash<QUuid, QDateTime> versionDates(DeletionTombstone::Kind kind, const std::vector<QUuid>& ids, ModelContext& context)
{
    switch (kind) {
    case DeletionTombstone::Kind::note:
        return versionDates<Note>(ids, context);
    case DeletionTombstone::Kind::mode:
        return versionDates<TranscriptionMode>(ids, context);
    case DeletionTombstone::Kind::prompt:
        return versionDates<PromptPreset>(ids, context);
    case DeletionTombstone::Kind::dictionary:
        return versionDates<DictionaryEntry>(ids, context);
    }
    return {};
}

} // namespace

// The random recordID is a placeholder that the other constructor overwrites; typeRaw and
// writtenAt start empty.
DeletionTombstone::DeletionTombstone()
    : id(RandomUuid::make()), recordID(RandomUuid::make()), deletedAt(Clock::now()), dedupSalt(RandomUuid::make())
{
}

DeletionTombstone::DeletionTombstone(const QUuid& recordID_, const QString& typeRaw_, const QDateTime& deletedAt_)
    : DeletionTombstone()
{
    recordID = recordID_;
    typeRaw = typeRaw_;
    deletedAt = deletedAt_;
}

const RecordType& DeletionTombstone::recordType()
{
    using T = DeletionTombstone;
    static const RecordType type = RecordType::define<T>("DeletionTombstone",
                                                         {
                                                             column("id", &T::id, ColumnOption::indexed),
                                                             column("recordID", &T::recordID, ColumnOption::indexed),
                                                             column("typeRaw", &T::typeRaw),
                                                             column("deletedAt", &T::deletedAt),
                                                             column("dedupSalt", &T::dedupSalt),
                                                             column("writtenAt", &T::writtenAt),
                                                         });
    return type;
}

bool DeletionTombstone::deletes(const QDateTime& deletedAt, const QDateTime& editedAt)
{
    return !(editedAt > deletedAt);
}

bool DeletionTombstone::deletes(const QDateTime& deletedAt, const std::optional<QDateTime>& writtenAt,
                                const QDateTime& editedAt, const QDateTime& now)
{
    // Both dates must be valid before their milliseconds mean anything. With now at Monday 12:00,
    // an edit dated Tuesday 11:00 is 23 hours ahead and is weighed normally, while one dated
    // Wednesday 12:00 is 48 hours ahead and counts as far ahead.
    const bool editFarAhead =
        editedAt.isValid() && now.isValid() && editedAt.toMSecsSinceEpoch() - now.toMSecsSinceEpoch() > farAheadMs;
    // For that Wednesday edit, a deletion counted from Monday but written as Wednesday 13:00 wins,
    // where its counted date would have lost. Without a written date, the counted one is used.
    return deletes(editFarAhead && writtenAt ? *writtenAt : deletedAt, editedAt);
}

const std::vector<const RecordType*>& DeletionTombstone::deletableTypes()
{
    static const std::vector<const RecordType*> types = {&Note::recordType(), &TranscriptionMode::recordType(),
                                                         &PromptPreset::recordType(), &DictionaryEntry::recordType()};
    return types;
}

QString DeletionTombstone::typeRawOf(Kind kind)
{
    switch (kind) {
    case Kind::note:
        return QStringLiteral("note");
    case Kind::mode:
        return QStringLiteral("mode");
    case Kind::prompt:
        return QStringLiteral("prompt");
    case Kind::dictionary:
        return QStringLiteral("dictionary");
    }
    return QString();
}

void DeletionTombstone::record(const QUuid& recordID, Kind kind, const QDateTime& deletedAt, ModelContext& context)
{
    // A batch of one, so single and bulk deletions follow the same rules.
    recordAll({Deletion{recordID, deletedAt}}, kind, context);
}

void DeletionTombstone::recordAll(const std::vector<Deletion>& deletions, Kind kind, ModelContext& context)
{
    if (deletions.empty())
        return;
    std::vector<QUuid> ids;
    ids.reserve(deletions.size());
    for (const Deletion& deletion : deletions)
        ids.push_back(deletion.recordID);
    // A failed fetch only means new tombstones: a deletion is never left untraced.
    FetchDescriptor<DeletionTombstone> sameRecords;
    // Matches on the record alone, not its kind, so a tombstone held under another kind is reused
    // and relabelled below.
    sameRecords.where = {ColumnMatch::in(QStringLiteral("recordID"), ids)};
    QHash<QUuid, std::shared_ptr<DeletionTombstone>> existing;
    for (auto& tombstone : context.fetchOrNone<DeletionTombstone>(sameRecords)) {
        // If several tombstones name one record, the first one read is updated and the others are
        // left alone.
        if (!existing.contains(tombstone->recordID))
            existing.insert(tombstone->recordID, std::move(tombstone));
    }
    const QString typeRaw = typeRawOf(kind);
    ModelContainer& container = context.container();
    const int store = container.storeIndex(recordType());
    // Without a store for tombstones, or without a clock on it, the dates are used as given.
    const std::shared_ptr<StoreClock> clock = store >= 0 ? container.configuration(store).clock : nullptr;
    // The moment each deletion was made, by this computer's clock (never later than now: a date
    // beyond it is the version's, which the deletion comes after), is counted by the store's
    // clock; the deletion still comes no earlier than the version it deletes.
    const QDateTime now = Clock::now();
    // The versions are read only when the clocks differ, which spares a query in the ordinary
    // case.
    const QHash<QUuid, QDateTime> versions =
        clock && clock->offsetMs() != 0 ? versionDates(kind, ids, context) : QHash<QUuid, QDateTime>();
    for (const Deletion& made : deletions) {
        QDateTime at = made.deletedAt;
        if (clock && clock->offsetMs() != 0) {
            // Say it is 12:00 and the deletion carries 14:00, taken from a version so dated. The
            // minimum gives 12:00, which the clock may count as 11:55; the version then raises it
            // to 14:00, a tie that deletes() gives to the deletion.
            at = clock->counted(std::min(made.deletedAt, now));
            if (const QDateTime version = versions.value(made.recordID); version.isValid() && version > at)
                at = version.toUTC();
        }
        const Deletion deletion{made.recordID, at};
        auto found = existing.constFind(deletion.recordID);
        if (found != existing.constEnd()) {
            DeletionTombstone& tombstone = **found;
            // A deletion made here after the one held is a deletion of its own, dated as made.
            if (deletion.deletedAt > tombstone.deletedAt) {
                tombstone.deletedAt = deletion.deletedAt;
                // The written date belonged to the earlier deletion; left in place, it would stand
                // in for the new date against edits dated far ahead. A deletion with an equal or
                // older date skips this and keeps it.
                tombstone.writtenAt.reset();
            }
            tombstone.typeRaw = typeRaw;
            continue;
        }
        auto tombstone = std::make_shared<DeletionTombstone>(deletion.recordID, typeRaw, deletion.deletedAt);
        context.insert(tombstone);
        // A record named twice keeps one tombstone.
        existing.insert(deletion.recordID, std::move(tombstone));
    }
}

} // namespace tirn
