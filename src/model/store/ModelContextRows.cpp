// The context's reads by row number, what searches need first, and the saves made later
// (kept apart from ModelContext.cpp for its length).
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/journal/JournaledSaves.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/DeferredSearchText.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <unordered_set>

#include <qcoro/qcorosignal.h>

namespace tirn {

namespace {

// Reads records by row number into the context's objects, and puts saves off while the container
// holds them. rowsSql and jsonList make the query that fetchRows runs; refreshUnchanged rereads
// through it the objects without unsaved work and drops those whose row is gone. A save that must
// wait goes from holdSave to the closure made by laterSave, with m_saveHeld limiting it to one at
// a time. Once journalSaves has set m_journaled, saveWritten and saveTyped go through it. The last
// two functions compare an object with the entry registered under its row number.
QString rowsSql(const RecordType& type)
{
    QStringList selected{SqliteDatabase::quoted(RecordType::primaryKeyColumn())};
    for (const auto& c : type.columns())
        selected << SqliteDatabase::quoted(c.name);
    // The numbers travel as one JSON parameter, so the statement is the same for one row or ten
    // thousand and stays clear of SQLite's limit on bound values. A number given twice still
    // yields one row.
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (SELECT value FROM json_each(?)) ORDER BY %3")
        .arg(selected.join(QStringLiteral(", ")), SqliteDatabase::quoted(type.name()),
             SqliteDatabase::quoted(RecordType::primaryKeyColumn()));
}

QString jsonList(const std::vector<qint64>& ids)
{
    QJsonArray list;
    for (qint64 id : ids)
        list.append(id);
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

} // namespace

std::vector<std::shared_ptr<PersistentModel>> ModelContext::pendingInserts(const RecordType& type) const
{
    std::vector<std::shared_ptr<PersistentModel>> found;
    for (const auto& object : m_inserted)
        if (&object->modelType() == &type)
            found.push_back(object);
    return found;
}

// Rows come in key order and a number without a row is left out: 9, 5, 3 with no row 5 gives 3,
// then 9. Match by m_rowID, not by position.
Expected<std::vector<std::shared_ptr<PersistentModel>>, StoreError> ModelContext::fetchRows(
    const RecordType& type, const std::vector<qint64>& rowIDs)
{
    Q_ASSERT(QThread::currentThread() == m_container.thread());
    const int storeIndex = m_container.storeIndex(type);
    if (storeIndex < 0)
        return unexpected(StoreError{StoreError::Code::unknownRecordType, 0, type.name()});
    std::vector<std::shared_ptr<PersistentModel>> result;
    if (rowIDs.empty())
        return result;
    auto& entries = m_registered[&type];
    auto read = m_container.database(storeIndex)
                    .forEachRow(rowsSql(type), {jsonList(rowIDs)}, [&](std::vector<SqlValue>&& row) {
                        if (row.empty() || !std::holds_alternative<qint64>(row.front()))
                            return true;
                        const qint64 pk = std::get<qint64>(row.front());
                        // An object with unsaved work stays as its holder left it.
                        if (auto it = entries.find(pk); it != entries.end()) {
                            // The stored values would overwrite the holder's edits, so the object
                            // is returned with them instead of going through objectForRow; one
                            // already marked deleted is left out.
                            if (auto object = live(it->second); object && isChanged(it->second)) {
                                if (!object->m_deleted)
                                    result.push_back(std::move(object));
                                return true;
                            }
                        }
                        // The key served to find the object; without it the values sit at the same
                        // indexes as type.columns().
                        row.erase(row.begin());
                        auto object = objectForRow(type, storeIndex, pk, std::move(row), {});
                        if (object && !object->m_deleted)
                            result.push_back(std::move(object));
                        return true;
                    });
    if (!read)
        return unexpected(read.error());
    return result;
}

Expected<void, StoreError> ModelContext::refreshUnchanged(const QStringList& typeNames)
{
    for (auto& [type, entries] : m_registered) {
        if (!typeNames.contains(type->name()))
            continue;
        std::vector<qint64> rows;
        for (const auto& [pk, entry] : entries) {
            auto object = live(entry);
            if (object && !object->m_deleted && !isChanged(entry))
                rows.push_back(pk);
        }
        if (rows.empty())
            continue;
        // The numbers were copied into rows first because fetchRows works on these same entries.
        // The type is already a key of m_registered, so its lookup adds nothing to the map walked
        // here.
        auto found = fetchRows(*type, rows);
        if (!found)
            return unexpected(found.error());
        std::unordered_set<qint64> present;
        for (const auto& object : *found)
            present.insert(object->m_rowID);
        // With 3, 5 and 9 asked and only 3 and 9 found, the object of row 5 is marked deleted, cut
        // from the context and unregistered. Its holders can then see that the row is gone.
        for (qint64 pk : rows) {
            if (present.count(pk))
                continue;
            auto it = entries.find(pk);
            if (it == entries.end())
                continue;
            if (auto object = live(it->second)) {
                object->m_deleted = true;
                object->m_context = nullptr;
            }
            entries.erase(it);
        }
    }
    return {};
}

void ModelContext::bringSearchTextUpToDate(int storeIndex, const std::vector<ColumnMatch>& where)
{
    DeferredSearchText* deferred = m_container.deferredSearchText();
    if (!deferred)
        return;
    for (const ColumnMatch& match : where) {
        if (match.op != ColumnMatch::Op::contains)
            continue;
        // Failing that (the file busy), the search runs on the former copy.
        (void)deferred->refreshBeforeSearch(storeIndex);
        return;
    }
}

// The closure may outlive the context, so it holds a weak link and does nothing once that is dead.
// `asked` is the flag its caller raised.
std::function<void()> ModelContext::laterSave(bool ModelContext::*asked, const QString& failure)
{
    const std::weak_ptr<Link> link = m_link;
    return [link, asked, failure] {
        const std::shared_ptr<Link> alive = link.lock();
        if (!alive || !alive->context)
            return;
        ModelContext& context = *alive->context;
        // Lowered before the save: if saves are held again, save() calls holdSave, which would
        // return at once with the flag still up and leave the changes without a later save.
        context.*asked = false;
        if (!context.hasChanges())
            return;
        if (auto saved = context.save(); !saved)
            debugLog(failure + saved.error().message, QStringLiteral("FLOW"));
    };
}

QStringList ModelContext::pendingTypeNames() const
{
    QStringList types;
    for (const auto& object : m_inserted)
        types << object->modelType().name();
    for (const auto& object : m_deleted)
        types << object->modelType().name();
    for (const auto& [type, rows] : m_deletedRows)
        types << type->name();
    for (const auto& [type, entries] : m_registered) {
        for (const auto& [pk, entry] : entries) {
            if (isChanged(entry) && !live(entry)->m_deleted) {
                types << type->name();
                break;
            }
        }
    }
    types.removeDuplicates();
    types.sort();
    return types;
}

// Several saves asked during one hold end in a single later one, which takes whatever is pending
// when it runs.
void ModelContext::holdSave()
{
    if (m_saveHeld || !hasChanges())
        return;
    m_saveHeld = true;
    m_container.saveWhenReleased(
        laterSave(&ModelContext::m_saveHeld, QStringLiteral("APP magasin : enregistrement mis en attente échoué — ")));
}

// With a journal, a successful save() is not the end: written() is awaited too. Without one, each
// turn saves again and waits for savesReleased as long as the answer is `held`.
QCoro::Task<Expected<void, StoreError>> ModelContext::saveWritten()
{
    if (m_journaled) {
        const Expected<SaveOutcome, StoreError> saved = save();
        if (!saved)
            co_return unexpected(saved.error());
        QCoro::Task<Expected<void, StoreError>> writing = m_journaled->written();
        const Expected<void, StoreError> written = co_await std::move(writing);
        co_return written;
    }
    for (;;) {
        const Expected<SaveOutcome, StoreError> saved = save();
        if (!saved)
            co_return unexpected(saved.error());
        if (*saved == SaveOutcome::written)
            co_return Expected<void, StoreError>();
        // The held saves are made before the release is announced. One that failed left its
        // changes pending: the next turn tries them once more and reports its failure.
        co_await qCoro(&m_container, &ModelContainer::savesReleased);
    }
}

// Without a journal the object itself is not used: save() writes all that is pending. m_typedSave
// only changes what save() announces, so it is lowered again before any ordinary save.
Expected<SaveOutcome, StoreError> ModelContext::saveTyped(const std::shared_ptr<PersistentModel>& object)
{
    Q_ASSERT(QThread::currentThread() == m_container.thread());
    if (m_journaled)
        return m_journaled->save(object.get());
    m_typedSave = true;
    const auto saved = save();
    m_typedSave = false;
    return saved;
}

void ModelContext::journalSaves()
{
    if (!m_journaled && m_container.userWrites())
        m_journaled = std::make_unique<JournaledSaves>(*this, *m_container.userWrites());
}

std::optional<std::vector<SqlValue>> ModelContext::storedRowOf(const PersistentModel& object) const
{
    const auto typed = m_registered.find(&object.modelType());
    if (typed == m_registered.end())
        return std::nullopt;
    const auto it = typed->second.find(object.m_rowID);
    // Another object may be registered under the same row number, so the address is compared too.
    if (it == typed->second.end() || it->second.raw != &object)
        return std::nullopt;
    return it->second.storedRow;
}

// An empty list means that no column differs or that the object is not registered here; nullopt
// means that an external-storage column differs. The comparison is with snapshot, not lastSaved,
// so values only handed to the journal still count. If the second and fourth of four columns
// differ, the answer is {1, 3}.
std::optional<std::vector<size_t>> ModelContext::unsavedColumns(const PersistentModel& object) const
{
    const RecordType& type = object.modelType();
    std::vector<size_t> columns;
    const auto typed = m_registered.find(&type);
    if (typed == m_registered.end())
        return columns;
    const auto it = typed->second.find(object.m_rowID);
    if (it == typed->second.end() || it->second.raw != &object)
        return columns;
    const std::vector<SqlValue> current = type.encode(object);
    const std::vector<SqlValue>& snapshot = it->second.snapshot;
    for (size_t i = 0; i < current.size(); ++i) {
        if (i < snapshot.size() && current[i] == snapshot[i])
            continue;
        if (hasOption(type.columns()[i].options, ColumnOption::externalStorage))
            return std::nullopt;
        columns.push_back(i);
    }
    return columns;
}

} // namespace tirn
