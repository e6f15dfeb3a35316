// The context's saves: what changed since the last read or save, written through the store's
// writer (or the journal of the user's writes) and taken as saved (kept apart from
// ModelContext.cpp for its length).
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/journal/JournaledSaves.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/DeferredSearchText.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelContextChecks.h"
#include "model/store/StoreWriter.h"

#include <QFile>

namespace tirn {

// Writes the context's pending inserts, updates and deletions store by store, then brings its
// records of what is saved into line. For each store, saveStore has collectWrites fill a
// SaveBatch, StoreWriter write it and adoptSaved take the result as the new saved state. Updates
// are found by comparing each registered object's encoded values with its entry's snapshot. As
// adoptSaved runs only after a successful write, a store that fails keeps its work pending. When
// m_journaled is set, save() hands everything to it and none of these steps runs from here.
struct ModelContext::SaveBatch : StoreWriter::Batch {};

bool ModelContext::hasChanges() const
{
    if (!m_inserted.empty() || !m_deleted.empty() || !m_deletedRows.empty())
        return true;
    // Objects kept for their changes: those handed to the journal already are not changes to save.
    if (!m_kept.empty() && !m_journaled)
        return true;
    if (m_journaled && m_journaled->insertsChanged())
        return true;
    for (const auto& [type, entries] : m_registered) {
        for (const auto& [pk, entry] : entries) {
            auto object = live(entry);
            if (object && !object->m_deleted && tirn::isChanged(*object, lastSaved(entry)))
                return true;
        }
    }
    return false;
}

// Values handed to the journal replace the snapshot as soon as there are any. With snapshot "a"
// and journaled "b", an object holding "b" has nothing to save, while one set back to "a" has. The
// reference points into the entry and must not outlive it.
const std::vector<SqlValue>& ModelContext::lastSaved(const Entry& entry)
{
    return entry.journaled.empty() ? entry.snapshot : entry.journaled;
}

// Clearing the flag is enough to restore a deleted object, because its entry stays registered
// until adoptSaved. Changed objects go back to lastSaved, so what the journal has taken is not
// undone. Inserted objects stay with their holders, but without a context.
void ModelContext::rollback()
{
    assertOwnerThread(m_container);
    for (auto& object : m_inserted)
        object->m_context = nullptr;
    m_inserted.clear();
    for (auto& object : m_deleted)
        object->m_deleted = false;
    m_deleted.clear();
    m_deletedRows.clear();
    for (auto& [type, entries] : m_registered) {
        for (auto& [pk, entry] : entries) {
            auto object = live(entry);
            if (object && tirn::isChanged(*object, lastSaved(entry)))
                type->decode(*object, lastSaved(entry));
        }
    }
    if (m_journaled)
        m_journaled->rollBackInserts();
    auto kept = std::move(m_kept);
    m_kept.clear();
}

Expected<SaveOutcome, StoreError> ModelContext::save()
{
    assertOwnerThread(m_container);
    if (m_journaled)
        return m_journaled->save(nullptr);
    // While saves are held nothing is written, and the caller gets `held` rather than an error.
    // With nothing pending the answer is `written` at once, which lets the loop in saveWritten
    // end.
    if (m_container.savesHeld()) {
        const QStringList types = pendingTypeNames();
        if (types.isEmpty())
            return SaveOutcome::written;
        holdSave();
        if (!m_typedSave)
            m_container.announceHeldChange(types);
        return SaveOutcome::held;
    }
    // Checked before anything is written: collectWrites passes over a type that no store holds, so
    // without this the object would stay pending while save() answered `written`.
    for (const auto& object : m_inserted) {
        if (m_container.storeIndex(object->modelType()) < 0)
            return unexpected(StoreError{StoreError::Code::unknownRecordType, 0, object->modelType().name()});
    }
    pruneExpired();
    QStringList changedTypes;
    std::optional<StoreError> failure;
    // Each store is written on its own. If the second of two fails, the first stays written and
    // its types are still announced below before the error is returned.
    for (size_t i = 0; i < m_container.configurations().size(); ++i) {
        if (auto r = saveStore(static_cast<int>(i), changedTypes); !r) {
            failure = r.error();
            break;
        }
    }
    // Objects kept only for their changes go now; those still unsaved are kept again.
    {
        auto kept = std::move(m_kept);
        m_kept.clear();
    }
    if (!changedTypes.isEmpty()) {
        changedTypes.removeDuplicates();
        changedTypes.sort();
        // What the user types the screens show already: only what reads the files hears of it.
        if (m_typedSave)
            m_container.announceWritten(changedTypes);
        else
            m_container.announceSave(changedTypes);
    }
    if (failure)
        return unexpected(*failure);
    return SaveOutcome::written;
}

void ModelContext::collectWrites(int storeIndex, SaveBatch& batch)
{
    for (const auto& object : m_inserted) {
        if (m_container.storeIndex(object->modelType()) != storeIndex)
            continue;
        StoreWriter::Write w{object, object->modelType().encode(*object), {}, {}, 0, false};
        // A new row has all its columns written. Its number is 0 here; adoptSaved reads the real
        // one from the batch after the write.
        w.storedRow = w.current;
        for (size_t i = 0; i < w.current.size(); ++i)
            w.columns.push_back(i);
        batch.inserts.push_back(std::move(w));
    }
    for (const auto& object : m_deleted) {
        if (m_container.storeIndex(object->modelType()) == storeIndex)
            batch.deletes.push_back(object);
    }
    for (const auto& [type, rows] : m_deletedRows) {
        if (m_container.storeIndex(*type) == storeIndex)
            batch.deletedRows.emplace_back(type, rows);
    }
    for (const RecordType* type : m_container.configuration(storeIndex).types) {
        auto found = m_registered.find(type);
        if (found == m_registered.end())
            continue;
        for (auto& [pk, entry] : found->second) {
            auto object = live(entry);
            if (!object || object->m_deleted)
                continue;
            std::vector<SqlValue> current = type->encode(*object);
            if (current == entry.snapshot)
                continue;
            StoreWriter::Write w{object, std::move(current), entry.storedRow, {}, pk, false};
            // With ("a", 1, "x") saved and ("a", 2, "x") now, columns becomes {1} and only
            // storedRow[1] is replaced; the other columns keep what the row already holds.
            for (size_t i = 0; i < w.current.size(); ++i) {
                if (i >= entry.snapshot.size() || w.current[i] != entry.snapshot[i]) {
                    w.columns.push_back(i);
                    // External columns name their file: the writer fills them in.
                    if (!isExternal(type->columns()[i]))
                        w.storedRow[i] = w.current[i];
                }
            }
            batch.updates.push_back(std::move(w));
        }
    }
}

void ModelContext::adoptSaved(int storeIndex, SaveBatch& batch, QStringList& changedTypes)
{
    // Raised once, before noteRemoved reads m_writes, so the removed rows and the written entries
    // of this save carry the same number.
    const quint64 written = ++m_writes;
    const StoreConfiguration& config = m_container.configuration(storeIndex);
    const QString externalDir = ModelContainer::externalDataDir(config.filePath);
    QStringList obsoleteFiles;
    for (const auto& object : batch.deletes) {
        const RecordType& type = object->modelType();
        auto& entries = m_registered[&type];
        if (auto it = entries.find(object->m_rowID); it != entries.end()) {
            // The external files are named in storedRow, so they are listed before the entry is
            // erased. They are removed at the very end, when the context no longer refers to them.
            for (size_t i = 0; i < type.columns().size(); ++i) {
                if (isExternal(type.columns()[i]))
                    if (auto old = ModelContainer::externalFilePath(externalDir, it->second.storedRow[i]))
                        obsoleteFiles << *old;
            }
            entries.erase(it);
        }
        noteRemoved(type, object->m_rowID);
        object->m_context = nullptr;
        changedTypes << type.name();
    }
    m_deleted.erase(std::remove_if(m_deleted.begin(), m_deleted.end(),
                                   [&](const auto& o) { return m_container.storeIndex(o->modelType()) == storeIndex; }),
                    m_deleted.end());
    for (const auto& [type, rows] : batch.deletedRows) {
        for (const qint64 row : rows)
            noteRemoved(*type, row);
        m_deletedRows.erase(type);
        changedTypes << type->name();
    }
    for (auto& w : batch.updates) {
        const RecordType& type = w.object->modelType();
        auto& entries = m_registered[&type];
        // A vanished update is taken as a deletion: the object is marked, cut off and
        // unregistered. The `continue` keeps it from adding its type to changedTypes.
        if (w.vanished) {
            w.object->m_deleted = true;
            w.object->m_context = nullptr;
            entries.erase(w.rowID);
            noteRemoved(type, w.rowID);
            continue;
        }
        if (auto it = entries.find(w.rowID); it != entries.end()) {
            it->second.snapshot = std::move(w.current);
            it->second.storedRow = std::move(w.storedRow);
            it->second.writtenAt = written;
        }
        changedTypes << type.name();
    }
    for (auto& w : batch.inserts) {
        const RecordType& type = w.object->modelType();
        w.object->m_rowID = w.rowID;
        w.object->m_storePath = config.filePath;
        // An entry still registered under this number is replaced; a plain insert would keep the
        // former one.
        m_registered[&type].insert_or_assign(
            w.rowID, Entry{w.object, w.object.get(), std::move(w.current), std::move(w.storedRow), {}, written});
        changedTypes << type.name();
    }
    m_inserted.erase(
        std::remove_if(m_inserted.begin(), m_inserted.end(),
                       [&](const auto& o) { return m_container.storeIndex(o->modelType()) == storeIndex; }),
        m_inserted.end());
    for (const QString& f : obsoleteFiles)
        QFile::remove(f);
}

void ModelContext::noteRemoved(const RecordType& type, qint64 rowID)
{
    // Enough for the reads that run while a few saves are taken in.
    constexpr size_t kept = 4096;
    m_removedRows.push_back({&type, rowID, m_writes});
    // The oldest notes go first: the 4097th pushes out the 1st.
    while (m_removedRows.size() > kept)
        m_removedRows.pop_front();
}

Expected<void, StoreError> ModelContext::saveStore(int storeIndex, QStringList& changedTypes)
{
    SaveBatch batch;
    collectWrites(storeIndex, batch);
    if (batch.isEmpty())
        return {};
    QStringList replacedFiles;
    StoreWriter writer(m_container.configuration(storeIndex), m_container.database(storeIndex));
    writer.setSavedAt(m_saveStamp);
    // On failure nothing has been adopted, so the next save collects the same changes again.
    if (auto r = writer.write(batch, replacedFiles); !r)
        return r;
    if (writer.deferredSearchText() && m_container.deferredSearchText())
        m_container.deferredSearchText()->noted(storeIndex);
    adoptSaved(storeIndex, batch, changedTypes);
    // Until the write has succeeded the stored rows still name these files, so they are removed
    // only here.
    for (const QString& f : replacedFiles)
        QFile::remove(f);
    return {};
}
} // namespace tirn
