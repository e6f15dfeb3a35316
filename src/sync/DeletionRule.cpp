/*
 * Weighs deletions against edits and against each other by bringing both to comparable dates
 * first. On the deletion side, `held` gathers a record's tombstones and caps their dates with
 * `heldAt`, and `takenIn` merges a held count with an arriving one. On the edit side, `savesOf`
 * finds the save behind each row and `editedAt` uses it to move the edit's date forward. The
 * `deletes` overloads then hand the two dates to `DeletionTombstone::deletes`, which gives the
 * verdict. For stores with a mirror, `mirrorCountOf` must run first: the `Savers` it yields let
 * `savesOf` and `held` count saves that have not gone out yet. The class keeps no state between
 * calls.
 */
#include "sync/DeletionRule.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/DeviceIdentity.h"
#include "base/SqliteDatabase.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "sync/MirrorTables.h"

#include <algorithm>

namespace tirn {

bool DeletionRule::isFarAhead(const QDateTime& written, const QDateTime& now)
{
    // An invalid date on either side gives false, so such a deletion is counted as written. The
    // bound itself still passes: a date exactly `maxAheadMs` after `now` is not far ahead, one
    // millisecond more is.
    return written.isValid() && now.isValid() && written.toMSecsSinceEpoch() > now.toMSecsSinceEpoch() + maxAheadMs;
}

DeletionRule::Counted DeletionRule::takenIn(const std::optional<Counted>& held, const Counted& arriving,
                                            const QDateTime& now)
{
    // A count far ahead of now says nothing of when the deletion was made, only what was written.
    const auto counted = [&now](const Counted& c) {
        // Empty means that the date cannot be used for counting; the branches below choose a
        // replacement from the other deletion or from `now`.
        return isFarAhead(c.deletedAt, now) ? std::optional<QDateTime>() : std::optional<QDateTime>(c.deletedAt);
    };
    const auto writtenOf = [&now](const Counted& c) {
        // A far-ahead date is about to be replaced, so it is saved here as the written date.
        // Without it the same deletion could not be recognised when it arrives again. With now at
        // day 10, a lone arrival dated day 40 becomes {day 10, written day 40}.
        return isFarAhead(c.deletedAt, now) ? std::optional<QDateTime>(c.written()) : c.writtenAt;
    };
    const std::optional<QDateTime> arrivingAt = counted(arriving);
    const std::optional<QDateTime> arrivingWritten = writtenOf(arriving);
    if (!held)
        return {arrivingAt.value_or(now), arrivingWritten};
    const std::optional<QDateTime> heldAt = counted(*held);
    const std::optional<QDateTime> heldWritten = writtenOf(*held);
    // With no usable date on either side, the count starts now and the held deletion's written
    // date stays as the name; the arriving one's is dropped.
    if (!heldAt && !arrivingAt)
        return {now, heldWritten};
    // Exactly one date is usable here. Take a held {day 10, written day 40} and an arriving {day
    // 40}: the written dates agree, so the result stays {day 10, written day 40} however often it
    // arrives. Had the held one been written on day 35, the arrival would be another deletion,
    // counted from now and named day 40.
    if (!heldAt || !arrivingAt) {
        const Counted& ahead = heldAt ? arriving : *held;
        const QDateTime at = heldAt ? *heldAt : *arrivingAt;
        const std::optional<QDateTime>& aheadWritten = heldAt ? arrivingWritten : heldWritten;
        const std::optional<QDateTime>& otherWritten = heldAt ? heldWritten : arrivingWritten;
        // Another deletion than the one a computer counted and named by its written date: made
        // after it, and counted from now.
        if (otherWritten && *otherWritten != ahead.written())
            return {std::max(at, now), aheadWritten};
        // The same deletion, or one an earlier version counted without naming it.
        return {at, otherWritten ? otherWritten : aheadWritten};
    }
    // Both dates are usable and name one deletion, so the earlier count wins: {day 12, written day
    // 40} meeting {day 10, written day 40} gives day 10. This test has to come before the
    // comparison below, which would pick day 12.
    if (held->written() == arriving.written())
        return {std::min(*heldAt, *arrivingAt), heldWritten ? heldWritten : arrivingWritten};
    if (*arrivingAt > *heldAt)
        return {*arrivingAt, arrivingWritten};
    // Two counts of one date keep the same written date on every computer: the later one.
    if (*arrivingAt == *heldAt)
        return {*heldAt, std::max(heldWritten, arrivingWritten)};
    return {*heldAt, heldWritten};
}

bool DeletionRule::deletes(const QDateTime& deletedAt, const QDateTime& editedAt)
{
    return DeletionTombstone::deletes(deletedAt, editedAt);
}

bool DeletionRule::deletes(const Counted& deletion, const QDateTime& editedAt, const QDateTime& now)
{
    return DeletionTombstone::deletes(deletion.deletedAt, deletion.writtenAt, editedAt, now);
}

bool DeletionRule::deletes(const QDateTime& deletedAt, const QDateTime& editedAt, const QString& label)
{
    return deletes(Counted{deletedAt, std::nullopt}, editedAt, QDateTime(), label);
}

bool DeletionRule::deletes(const Counted& deletion, const QDateTime& editedAt, const QDateTime& now,
                           const QString& label)
{
    // The verdict is the unlabelled overload's; the label serves the log alone. A line is written
    // on each call that spares the record, so repeated weighing repeats it.
    if (deletes(deletion, editedAt, now))
        return true;
    debugLog(
        QStringLiteral("APP delete-vs-édition : « %1 » conservée (édition postérieure à la suppression)").arg(label),
        QStringLiteral("SYNC"));
    return false;
}

bool DeletionRule::deletes(const Counted& deletion, const PersistentModel& record, const Saved& saved,
                           const QDateTime& now)
{
    // A record of a kind `editedOf` does not know is never deleted by this overload, and nothing
    // is logged for it.
    const auto edited = editedOf(record);
    return edited && deletes(deletion, editedAt(edited->updatedAt, edited->editor, saved), now, labelOf(record));
}

bool DeletionRule::deletes(const QDateTime& deletedAt, const PersistentModel& record, const Saved& saved)
{
    return deletes(Counted{deletedAt, std::nullopt}, record, saved, QDateTime());
}

bool DeletionRule::deletes(const QDateTime& deletedAt, const PersistentModel& record)
{
    // An empty `Saved` has an offset of 0, for which `editedAt` returns `updatedAt` unchanged.
    return deletes(deletedAt, record, Saved{});
}

const std::vector<const RecordType*>& DeletionRule::deletableTypes()
{
    return DeletionTombstone::deletableTypes();
}

bool DeletionRule::isDeletable(const RecordType& type)
{
    const auto& types = deletableTypes();
    // Types are compared by address, so `type` must be the very object the list points to, not an
    // equal copy.
    return std::find(types.begin(), types.end(), &type) != types.end();
}

std::optional<DeletionRule::Edited> DeletionRule::editedOf(const PersistentModel& record)
{
    // The casts are tried one kind at a time. A kind added to the deletable types needs a branch
    // here as well, or its records outlive their tombstones, and one in `labelOf`, or they are
    // logged without a name.
    if (const auto* note = dynamic_cast<const Note*>(&record))
        return Edited{note->id, note->updatedAt, note->lastEditedDeviceID};
    if (const auto* mode = dynamic_cast<const TranscriptionMode*>(&record))
        return Edited{mode->id, mode->updatedAt, mode->lastEditedDeviceID};
    if (const auto* prompt = dynamic_cast<const PromptPreset*>(&record))
        return Edited{prompt->id, prompt->updatedAt, prompt->lastEditedDeviceID};
    if (const auto* entry = dynamic_cast<const DictionaryEntry*>(&record))
        return Edited{entry->id, entry->updatedAt, entry->lastEditedDeviceID};
    return std::nullopt;
}

QString DeletionRule::labelOf(const PersistentModel& record)
{
    if (const auto* note = dynamic_cast<const Note*>(&record))
        return note->displayTitle();
    if (const auto* entry = dynamic_cast<const DictionaryEntry*>(&record))
        return entry->term.isEmpty() ? QStringLiteral("(entrée)") : entry->term;
    if (const auto* prompt = dynamic_cast<const PromptPreset*>(&record))
        return prompt->name.isEmpty() ? QStringLiteral("(prompt)") : prompt->name;
    if (const auto* mode = dynamic_cast<const TranscriptionMode*>(&record))
        return mode->name.isEmpty() ? QStringLiteral("(mode)") : mode->name;
    return QString();
}

QDateTime DeletionRule::heldAt(const QDateTime& deletedAt, const QString& stamp)
{
    const auto savedMs = HybridClock::wallTimeMs(stamp);
    // The date is lowered and never raised: dated 5000 with a stamp of 3000 it becomes 3000, dated
    // 2000 it stays. Returning `deletedAt` itself in the other cases lets `held` detect a capped
    // date by comparing the two.
    if (!savedMs || !deletedAt.isValid() || deletedAt.toMSecsSinceEpoch() <= *savedMs)
        return deletedAt;
    return QDateTime::fromMSecsSinceEpoch(*savedMs, Qt::UTC);
}

QDateTime DeletionRule::editedAt(const QDateTime& updatedAt, const QString& editor, const Saved& saved)
{
    const auto savedMs = HybridClock::wallTimeMs(saved.stamp);
    // The offset describes the clock of the computer that made the save, so it may be applied only
    // to a date that same computer wrote. The editor is put in upper case to match the form of the
    // name in stamps.
    if (!savedMs || !updatedAt.isValid() || saved.clockOffsetMs <= 0 || editor.isEmpty()
        || HybridClock::deviceOf(saved.stamp) != editor.toUpper())
        return updatedAt;
    const qint64 edited = updatedAt.toMSecsSinceEpoch();
    // Two ceilings apply: the largest permitted offset, then the time of the save, since an edit
    // cannot be later than the save holding it. An edit at 1000 with an offset of 600 and a save
    // at 1400 gives 1400, not 1600. If the save reads 900, the result would be earlier than the
    // edit, and `updatedAt` is kept.
    const qint64 moved = std::min(edited + std::min(saved.clockOffsetMs, HybridClock::maxOffsetMs), *savedMs);
    return moved > edited ? QDateTime::fromMSecsSinceEpoch(moved, Qt::UTC) : updatedAt;
}

std::optional<DeletionRule::MirrorCount> DeletionRule::mirrorCountOf(SqliteDatabase& db)
{
    auto learnt = MirrorTables::value(db, MirrorTables::clockLearntKey);
    // The outer optional is empty when the read gave nothing, the inner one when there is no
    // value; either way there is no clock to count by.
    if (!learnt || !*learnt)
        return std::nullopt;
    // The mirror stamps as the computer its last stamp names, which its saves name as their editor.
    auto last = MirrorTables::value(db, MirrorTables::clockKey);
    const QString named = last && *last ? HybridClock::deviceOf(**last) : QString();
    MirrorCount count{HybridClock(named.isEmpty() ? DeviceIdentity::deviceID().toUpper() : named), {}};
    count.clock.restoreLearnt(**learnt);
    auto unexported = MirrorTables::unexportedSaves(db);
    // A failed read must not pass for an empty list: rows waiting to be sent would then be counted
    // by the stamp of an older version.
    if (!unexported)
        return std::nullopt;
    count.unexported = std::move(*unexported);
    // `savers()` returns references to this object's clock and map, so the caller has to keep it
    // alive while using them.
    return count;
}

QDateTime DeletionRule::editedHereAt(SqliteDatabase& db, const QDateTime& updatedAt, const QString& editor)
{
    auto learnt = MirrorTables::value(db, MirrorTables::clockLearntKey);
    if (!learnt || !*learnt)
        return updatedAt;
    // A temporary clock under this computer's own name, filled with what the mirror learnt. The
    // stamp it makes is a forecast for `editedAt` and is not written back. For an edit by another
    // computer the names differ and `updatedAt` comes back unchanged.
    HybridClock clock(DeviceIdentity::deviceID().toUpper());
    clock.restoreLearnt(**learnt);
    const qint64 savedMs = clock.correctedMs(Clock::now().toMSecsSinceEpoch());
    return editedAt(updatedAt, editor, Saved{clock.stampSave(savedMs, QString()), clock.offsetMs()});
}

std::optional<DeletionRule::Saved> DeletionRule::Savers::unsent(const QString& type, qint64 rowID,
                                                                const QString& previous) const
{
    const auto saved = unexported.constFind(MirrorTables::rowKey(type, rowID));
    if (saved == unexported.constEnd())
        return std::nullopt;
    // The recorded save time is raw local time, so it is corrected before stamping. The clock is
    // const here: asking again does not use up a stamp.
    return Saved{clock.stampSave(clock.correctedMs(*saved), previous), clock.offsetMs()};
}

QHash<qint64, DeletionRule::Saved> DeletionRule::savesOf(ModelContext& context, const RecordType& type,
                                                         const std::vector<qint64>& rows, const Savers& savers)
{
    QHash<qint64, DeletionRule::Saved> saves;
    ModelContainer& container = context.container();
    const int store = container.storeIndex(type);
    if (store < 0 || rows.empty())
        return saves;
    auto states = MirrorTables::statesByRow(container.database(store), type.name(), rows);
    // Without the states a waiting row's previous stamp is unknown too, so even unsent saves are
    // left out, and callers fall back to the plain `updatedAt`.
    if (!states)
        return saves;
    for (qint64 row : rows) {
        const auto state = states->constFind(row);
        const QString previous = state == states->constEnd() ? QString() : state->clock;
        // The unsent save goes first because the state still describes the version before it. A
        // row with neither gets no entry.
        if (const auto unsent = savers.unsent(type.name(), row, previous))
            saves.insert(row, *unsent);
        else if (state != states->constEnd())
            saves.insert(row, {state->clock, state->clockOffsetMs});
    }
    return saves;
}

QHash<QUuid, DeletionRule::Held> DeletionRule::held(ModelContext& context, const std::vector<QUuid>& recordIDs,
                                                    const Savers* savers)
{
    QHash<QUuid, Held> found;
    if (recordIDs.empty())
        return found;
    FetchDescriptor<DeletionTombstone> named;
    named.where = {ColumnMatch::in(QStringLiteral("recordID"), recordIDs)};
    const auto tombstones = context.fetchOrNone<DeletionTombstone>(named);
    if (tombstones.empty())
        return found;
    // The mirror's stamps of the saved rows; a store that was never mirrored has none.
    QHash<qint64, MirrorTables::RecordState> stamps;
    ModelContainer& container = context.container();
    const int store = container.storeIndex(DeletionTombstone::recordType());
    std::vector<qint64> rows;
    for (const auto& t : tombstones) {
        // A tombstone without a positive row number has no mirror state to look up; it stays in
        // the result with its own date.
        if (const qint64 row = t->persistentModelID().rowID; row > 0)
            rows.push_back(row);
    }
    if (store >= 0 && !rows.empty()) {
        SqliteDatabase& db = container.database(store);
        const QString type = DeletionTombstone::recordType().name();
        // A row changed here since its stamp was taken holds a date written here, not by the mirror.
        auto states = MirrorTables::statesByRow(db, type, rows);
        auto changed = MirrorTables::rowsWithUnexportedSaves(db, type, rows);
        // Both reads are needed: stamps without the list of changed rows could cap a date written
        // here by the stamp of an older save. If either fails, the dates count as written.
        if (states && changed) {
            stamps = std::move(*states);
            for (qint64 row : *changed) {
                // On the mirror's road it counts as the others will once it has gone out.
                const auto unsent = savers ? savers->unsent(type, row, stamps.value(row).clock) : std::nullopt;
                if (unsent)
                    stamps[row].clock = unsent->stamp;
                else
                    stamps.remove(row);
            }
        }
    }
    for (const auto& t : tombstones) {
        const auto state = stamps.constFind(t->persistentModelID().rowID);
        const QDateTime at = state == stamps.constEnd() ? t->deletedAt : heldAt(t->deletedAt, state->clock);
        // Capped by its stamp, a date far ahead is still the date its deleter wrote.
        const Counted count{
            at, at == t->deletedAt ? t->writtenAt : std::optional<QDateTime>(t->writtenAt.value_or(t->deletedAt))};
        // `first` and `at` may come from different tombstones: with dates 5 and 8 in fetch order,
        // `first` is the one dated 5 and `at` counts 8. On equal dates the earlier found count
        // stays.
        auto it = found.find(t->recordID);
        if (it == found.end())
            found.insert(t->recordID, Held{t, count});
        else if (at > it->at.deletedAt)
            it->at = count;
    }
    return found;
}

} // namespace tirn
