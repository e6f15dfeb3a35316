#include "sync/MirrorDeletions.h"

#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/RecordType.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "sync/DeletionRule.h"
#include "sync/MirrorTables.h"

#include <QHash>

namespace tirn {

namespace {

const RecordType* typeIn(const std::vector<const RecordType*>& types, const QString& name)
{
    for (const RecordType* type : types) {
        if (type->name() == name)
            return type;
    }
    return nullptr;
}

// The records of one kind here, among `ids` and changed by no change of the page, that the
// deletion the page brings for them covers.
template <typename T>
void coveredHere(ModelContext& context, const std::vector<QUuid>& ids, const QHash<QUuid, QDateTime>& brought,
                 const QSet<QUuid>& inPage, const DeletionRule::Savers& savers,
                 std::vector<MirrorDeletions::Covered>& covered)
{
    FetchDescriptor<T> named;
    named.where = {ColumnMatch::in(QStringLiteral("id"), ids)};
    auto found = context.fetchOrNone<T>(named);
    std::vector<qint64> rows;
    for (const auto& row : found)
        rows.push_back(row->persistentModelID().rowID);
    const auto saves = DeletionRule::savesOf(context, T::recordType(), rows, savers);
    for (auto& row : found) {
        const auto deletion = brought.constFind(row->id);
        if (inPage.contains(row->id) || deletion == brought.constEnd()
            || !DeletionRule::deletes(*deletion, *row, saves.value(row->persistentModelID().rowID)))
            continue;
        covered.push_back({&T::recordType(), std::move(row)});
    }
}

} // namespace

MirrorDeletions::MirrorDeletions(ModelContext& context, const std::vector<const MirrorBatch::Change*>& applying,
                                 const std::vector<const RecordType*>& types, const DeletionRule::Savers& savers)
{
    struct Version {
        const MirrorBatch::Change* change;
        std::unique_ptr<PersistentModel> probe;
        DeletionRule::Edited edited;
    };
    std::vector<Version> versions;
    QHash<QUuid, QDateTime> pageDeletions; // by record: the latest deletion among the page's tombstones
    std::vector<QUuid> named;
    for (const MirrorBatch::Change* change : applying) {
        const RecordType* type = change->deleted ? nullptr : typeIn(types, change->recordType);
        if (!type)
            continue;
        if (type == &DeletionTombstone::recordType()) {
            DeletionTombstone tombstone;
            MirrorBatch::applyTo(*type, tombstone, *change);
            const QDateTime at = DeletionRule::heldAt(tombstone.deletedAt, change->clock);
            auto known = pageDeletions.find(tombstone.recordID);
            if (known == pageDeletions.end())
                pageDeletions.insert(tombstone.recordID, at);
            else if (at > *known)
                *known = at;
            named.push_back(tombstone.recordID);
        } else if (DeletionRule::isDeletable(*type)) {
            std::unique_ptr<PersistentModel> probe(type->makeEmpty().release());
            MirrorBatch::applyTo(*type, *probe, *change);
            if (const auto edited = DeletionRule::editedOf(*probe)) {
                named.push_back(edited->id);
                versions.push_back({change, std::move(probe), *edited});
            }
        }
    }
    if (named.empty())
        return;
    const auto held = DeletionRule::held(context, named, &savers);
    QHash<QUuid, QDateTime> brought;
    for (auto it = pageDeletions.cbegin(); it != pageDeletions.cend(); ++it) {
        const auto known = held.constFind(it.key());
        if (known == held.constEnd() || it.value() > known->at.deletedAt)
            brought.insert(it.key(), it.value());
    }
    QSet<QUuid> inPage;
    for (const Version& version : versions) {
        inPage.insert(version.edited.id);
        const DeletionRule::Saved saved{version.change->clock, savers.writerOffsetMs};
        // A deletion this page brings is weighed, and an edit that outlives it said; one held
        // here before keeps older versions out.
        if (const auto deletion = brought.constFind(version.edited.id); deletion != brought.constEnd()) {
            if (DeletionRule::deletes(*deletion, *version.probe, saved))
                m_covered.insert(version.change);
        } else if (const auto known = held.constFind(version.edited.id); known != held.constEnd()) {
            if (DeletionRule::deletes(known->at.deletedAt,
                                      DeletionRule::editedAt(version.edited.updatedAt, version.edited.editor, saved)))
                m_covered.insert(version.change);
        }
    }
    if (brought.isEmpty())
        return;
    const std::vector<QUuid> ids(brought.keyBegin(), brought.keyEnd());
    coveredHere<Note>(context, ids, brought, inPage, savers, m_alsoDeleted);
    coveredHere<TranscriptionMode>(context, ids, brought, inPage, savers, m_alsoDeleted);
    coveredHere<PromptPreset>(context, ids, brought, inPage, savers, m_alsoDeleted);
    coveredHere<DictionaryEntry>(context, ids, brought, inPage, savers, m_alsoDeleted);
}

} // namespace tirn
