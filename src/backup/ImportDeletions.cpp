#include "backup/ImportDeletions.h"

#include "base/DebugLog.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/PromptVersion.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"
#include "sync/DeletionRule.h"

#include <type_traits>

namespace tirn {

namespace {

// Deletes the records of one kind among `ids` that their deletion covers.
template <typename T, typename Deletions>
void deleteCoveredRecords(const std::vector<QUuid>& ids, const Deletions& deletions, ModelContext& context)
{
    FetchDescriptor<T> named;
    named.where = {ColumnMatch::in(QStringLiteral("id"), ids)};
    for (const auto& row : context.fetchOrNone<T>(named)) {
        const auto deletion = deletions.find(row->id);
        if (deletion == deletions.end() || !DeletionRule::deletes(deletion->second, *row))
            continue;
        if constexpr (std::is_same_v<T, PromptPreset>) {
            // A preset never leaves versions behind: when they cannot be found it stays.
            if (!PromptVersion::deleteAll(row->id, context))
                continue;
        }
        context.remove(row);
    }
}

} // namespace

ImportDeletions::ImportDeletions(QDateTime now) : m_now(std::move(now))
{
}

void ImportDeletions::takeIn(const std::vector<TombstoneDTO>& tombstones, ModelContext& context)
{
    if (tombstones.empty())
        return;
    std::vector<QUuid> ids;
    ids.reserve(tombstones.size());
    for (const auto& entry : tombstones)
        ids.push_back(entry.recordID);
    QHash<QUuid, DeletionRule::Held> held = DeletionRule::held(context, ids);
    for (const auto& entry : tombstones) {
        auto known = held.find(entry.recordID);
        std::optional<QDateTime> heldAt;
        if (known != held.end()) {
            // A deletion this import moved forward counts at the date it gave it.
            const auto brought = m_brought.find(entry.recordID);
            heldAt = brought != m_brought.end() && brought->second > known->at ? brought->second : known->at;
        }
        const QDateTime deletedAt = DeletionRule::takenIn(entry.deletedAt, heldAt, m_now);
        if (DeletionRule::isFarAhead(entry.deletedAt, m_now))
            debugLog(QStringLiteral("APP suppression datée du futur (%1) comptée au %2, date de sa réception ici : %3")
                         .arg(entry.deletedAt.toUTC().toString(Qt::ISODate), deletedAt.toUTC().toString(Qt::ISODate),
                              entry.recordID.toString(QUuid::WithoutBraces).toUpper()));
        if (known != held.end()) {
            if (!(deletedAt > *heldAt))
                continue; // nothing this store did not know
            // Deleted again elsewhere, after an edit that had kept it: the later deletion
            // counts, as a second deletion here moves the date forward too.
            if (deletedAt > known->first->deletedAt)
                known->first->deletedAt = deletedAt;
            known->at = deletedAt;
        } else {
            auto row = std::make_shared<DeletionTombstone>(entry.recordID, entry.typeRaw, deletedAt);
            context.insert(row);
            held.insert(entry.recordID, DeletionRule::Held{row, deletedAt});
        }
        m_brought.insert_or_assign(entry.recordID, deletedAt);
    }
}

QHash<QUuid, QDateTime> ImportDeletions::keepingOut(const std::vector<QUuid>& recordIDs, ModelContext& context) const
{
    QHash<QUuid, QDateTime> dates;
    const auto held = DeletionRule::held(context, recordIDs);
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        const auto brought = m_brought.find(it.key());
        dates.insert(it.key(), brought != m_brought.end() && brought->second > it->at ? brought->second : it->at);
    }
    return dates;
}

bool ImportDeletions::concerns(const BackupPayload& chunk)
{
    return (chunk.tombstones && !chunk.tombstones->empty()) || !chunk.prompts.empty() || !chunk.modes.empty()
        || !chunk.notes.empty() || !chunk.dictionary.empty();
}

Expected<void, StoreError> ImportDeletions::apply(ModelContext& context, const PageEnd& endPage) const
{
    std::vector<QUuid> page;
    page.reserve(std::min(m_brought.size(), size_t(pageSize)));
    for (auto it = m_brought.cbegin(); it != m_brought.cend();) {
        page.push_back(it->first);
        ++it;
        if (page.size() < size_t(pageSize) && it != m_brought.cend())
            continue;
        deleteCoveredRecords<Note>(page, m_brought, context);
        deleteCoveredRecords<TranscriptionMode>(page, m_brought, context);
        deleteCoveredRecords<PromptPreset>(page, m_brought, context);
        deleteCoveredRecords<DictionaryEntry>(page, m_brought, context);
        page.clear();
        if (endPage) {
            if (auto ended = endPage(); !ended)
                return ended;
        }
    }
    return {};
}

} // namespace tirn
