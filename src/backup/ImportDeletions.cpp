/*
 * Turns the deletions an import carries into tombstones of the store, then deletes the records
 * they cover. Chunks pass through `takeIn`, which settles a count for each tombstone with
 * `DeletionRule::takenIn` and, when that count is new to the store, hands it to `bring`. `bring`
 * writes the tombstone row and notes the count in `m_brought`, the map shared by the other steps.
 * `keepingOut` answers from that map first, then from the rows held. `apply` comes last, once the
 * chunks are merged, because it weighs the counts gathered there against the records as the import
 * left them.
 */
#include "backup/ImportDeletions.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/PromptVersion.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"
#include "sync/DeletionRule.h"

#include <algorithm>
#include <type_traits>

namespace tirn {

namespace {

// Deletes the records of one kind among `ids` that their deletion covers; with `asMadeBy`, each
// saved on its own, recorded as made when its deletion was, by that clock.
template <typename T, typename Deletions>
Expected<void, StoreError> deleteCoveredRecords(const std::vector<QUuid>& ids, const Deletions& deletions,
                                                const ImportDeletions& weighing, ModelContext& context,
                                                const StoreClock* asMadeBy)
{
    FetchDescriptor<T> named;
    named.where = {ColumnMatch::in(QStringLiteral("id"), ids)};
    const auto rows = context.fetchOrNone<T>(named);
    // Worked out for the whole page before the first removal. A row missing from the result is
    // weighed below with a default `Saved`, which is what `value` returns for it.
    const auto saves = weighing.savesOf(
        T::recordType(), std::vector<std::shared_ptr<PersistentModel>>(rows.begin(), rows.end()), context);
    for (const auto& row : rows) {
        const auto deletion = deletions.find(row->id);
        if (deletion == deletions.end()
            || !DeletionRule::deletes(deletion->second, *row, saves.value(row->persistentModelID().rowID),
                                      weighing.now()))
            continue;
        if constexpr (std::is_same_v<T, PromptPreset>) {
            // A preset never leaves versions behind: when they cannot be found it stays.
            if (!PromptVersion::deleteAll(row->id, context))
                continue;
        }
        context.remove(row);
        if (asMadeBy) {
            // The stamp is the counted deletion time less the store clock's offset: a deletion at
            // 10000 ms with an offset of 300 ms is stamped 9700.
            context.setSaveStamp(deletion->second.deletedAt.toMSecsSinceEpoch() - asMadeBy->offsetMs());
            auto saved = context.save();
            // Cleared before the result is looked at, so that a failed save does not leave its
            // stamp on whatever the context saves next.
            context.setSaveStamp(std::nullopt);
            if (!saved)
                return unexpected(saved.error());
        }
    }
    return {};
}

} // namespace

// `now` is fixed here for the whole import, so a deletion in the last chunk is weighed at the same
// time as one in the first.
ImportDeletions::ImportDeletions(QDateTime now, std::shared_ptr<const DeviceClocks> clocks)
    : m_now(std::move(now)), m_clocks(std::move(clocks))
{
}

QDateTime ImportDeletions::editedAt(const QDateTime& updatedAt, const QString& editor) const
{
    return m_clocks ? m_clocks->editedAt(updatedAt, editor) : updatedAt;
}

QHash<qint64, DeletionRule::Saved> ImportDeletions::savesOf(
    const RecordType& type, const std::vector<std::shared_ptr<PersistentModel>>& records, ModelContext& context) const
{
    // Clocks brought by the document take precedence over the mirror. With neither, the result
    // stays empty and callers fall back on their default.
    QHash<qint64, DeletionRule::Saved> saves;
    if (m_clocks) {
        for (const auto& record : records) {
            if (const auto edited = DeletionRule::editedOf(*record))
                saves.insert(record->persistentModelID().rowID, m_clocks->savedFor(edited->editor, edited->updatedAt));
        }
    } else if (m_mirror) {
        std::vector<qint64> rows;
        for (const auto& record : records)
            rows.push_back(record->persistentModelID().rowID);
        saves = DeletionRule::savesOf(context, type, rows, m_mirror->savers());
    }
    return saves;
}

void ImportDeletions::takeIn(const std::vector<TombstoneDTO>& tombstones, ModelContext& context)
{
    if (tombstones.empty())
        return;
    std::vector<QUuid> ids;
    ids.reserve(tombstones.size());
    for (const auto& entry : tombstones)
        ids.push_back(entry.recordID);
    // One lookup serves the whole chunk; the loop below keeps its entries up to date as it goes.
    QHash<QUuid, DeletionRule::Held> held = DeletionRule::held(context, ids);
    for (const auto& entry : tombstones) {
        auto known = held.find(entry.recordID);
        // A deletion this import already counted meets the next one at that count.
        std::optional<DeletionRule::Counted> before;
        if (const auto brought = m_brought.find(entry.recordID); brought != m_brought.end())
            before = brought->second;
        else if (known != held.end())
            before = known->at;
        const DeletionRule::Counted arriving{entry.deletedAt, entry.writtenAt};
        const DeletionRule::Counted kept = DeletionRule::takenIn(before, arriving, m_now);
        if (DeletionRule::isFarAhead(entry.deletedAt, m_now))
            debugLog(QStringLiteral("APP suppression datée du futur (%1) comptée au %2, date de sa réception ici : %3")
                         .arg(entry.deletedAt.toUTC().toString(Qt::ISODate),
                              kept.deletedAt.toUTC().toString(Qt::ISODate),
                              entry.recordID.toString(QUuid::WithoutBraces).toUpper()));
        if (before && kept == *before)
            continue; // nothing this store did not know
        // The entry starts without a row and `bring` fills it in. A second tombstone for the same
        // record in this chunk then changes that row instead of inserting another. `known` is
        // taken anew from `insert`, since growing the hash invalidates older iterators.
        if (known == held.end())
            known = held.insert(entry.recordID, DeletionRule::Held{nullptr, kept});
        bring(entry.recordID, entry.typeRaw, kept, &*known, context);
    }
}

void ImportDeletions::bring(const QUuid& recordID, const QString& typeRaw, const DeletionRule::Counted& kept,
                            DeletionRule::Held* held, ModelContext& context)
{
    // Deleted again elsewhere after an edit that had kept it, or the same deletion counted
    // earlier by another computer: the count changes, and what it covers is weighed again.
    if (held && held->first) {
        // Only the two dates change: a row already held keeps its own record type, whatever the
        // arriving entry says.
        held->first->deletedAt = kept.deletedAt;
        held->first->writtenAt = kept.writtenAt;
    } else {
        auto row = std::make_shared<DeletionTombstone>(recordID, typeRaw, kept.deletedAt);
        row->writtenAt = kept.writtenAt;
        context.insert(row);
        if (held)
            held->first = std::move(row);
    }
    if (held)
        held->at = kept;
    // A later count replaces the earlier one, so a record named in several chunks is weighed once
    // in `apply`, at its last count.
    m_brought.insert_or_assign(recordID, kept);
}

QHash<QUuid, DeletionRule::Counted> ImportDeletions::keepingOut(const std::vector<QUuid>& recordIDs,
                                                                ModelContext& context)
{
    QHash<QUuid, DeletionRule::Counted> counts;
    auto held = DeletionRule::held(context, recordIDs);
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (const auto brought = m_brought.find(it.key()); brought != m_brought.end()) {
            counts.insert(it.key(), brought->second);
            continue;
        }
        // Passing no earlier count makes the held tombstone go through the rule as if it had just
        // arrived. `bring` updates `it->at`, so the insert below returns the new count, and it
        // changes no key of `held`, which keeps this loop's iterator valid.
        if (DeletionRule::isFarAhead(it->at.deletedAt, m_now))
            bring(it.key(), it->first->typeRaw, DeletionRule::takenIn(std::nullopt, it->at, m_now), &*it, context);
        counts.insert(it.key(), it->at);
    }
    return counts;
}

void ImportDeletions::recountHeldFarAhead(ModelContext& context)
{
    FetchDescriptor<DeletionTombstone> ahead;
    ahead.where = {ColumnMatch::greater(QStringLiteral("deletedAt"), m_now.addMSecs(DeletionRule::maxAheadMs))};
    std::vector<QUuid> ids;
    for (const auto& tombstone : context.fetchOrNone<DeletionTombstone>(ahead)) {
        if (m_brought.find(tombstone->recordID) == m_brought.end())
            ids.push_back(tombstone->recordID);
    }
    // Called for its effect only: the recounted tombstones join `m_brought`, so `apply` weighs
    // them along with those the import named.
    if (!ids.empty())
        (void)keepingOut(ids, context);
}

QDateTime ImportDeletions::nowIn(const std::vector<StoreConfiguration>& files)
{
    for (const StoreConfiguration& file : files) {
        // Types are compared by address, so this relies on `recordType()` returning the same
        // object each time. The first file that lists tombstones decides, and it must have a
        // clock; with no such file, the system's time stands in.
        if (std::find(file.types.begin(), file.types.end(), &DeletionTombstone::recordType()) != file.types.end())
            return file.clock->now();
    }
    return Clock::now();
}

bool ImportDeletions::concerns(const BackupPayload& chunk)
{
    // Missing tombstones and an empty list count alike. A chunk holding only other kinds of
    // records gives false.
    return (chunk.tombstones && !chunk.tombstones->empty()) || !chunk.prompts.empty() || !chunk.modes.empty()
        || !chunk.notes.empty() || !chunk.dictionary.empty();
}

Expected<void, StoreError> ImportDeletions::apply(ModelContext& context, const PageEnd& endPage,
                                                  const StoreClock* asMadeBy)
{
    // Must come before the loop: it can add to `m_brought`, and an insertion there may invalidate
    // the iterators the loop walks with.
    recountHeldFarAhead(context);
    std::vector<QUuid> page;
    page.reserve(std::min(m_brought.size(), size_t(pageSize)));
    for (auto it = m_brought.cbegin(); it != m_brought.cend();) {
        page.push_back(it->first);
        ++it;
        // The iterator has already moved on, so reaching the end here means the page holds the
        // last id and goes out even if short. With 2500 deletions the pages are 1000, 1000 and
        // 500, and `endPage` runs three times; with none, it does not run at all.
        if (page.size() < size_t(pageSize) && it != m_brought.cend())
            continue;
        for (auto deleted : {deleteCoveredRecords<Note, decltype(m_brought)>,
                             deleteCoveredRecords<TranscriptionMode, decltype(m_brought)>,
                             deleteCoveredRecords<PromptPreset, decltype(m_brought)>,
                             deleteCoveredRecords<DictionaryEntry, decltype(m_brought)>}) {
            if (auto done = deleted(page, m_brought, *this, context, asMadeBy); !done)
                return done;
        }
        page.clear();
        if (endPage) {
            if (auto ended = endPage(); !ended)
                return ended;
        }
    }
    return {};
}

} // namespace tirn
