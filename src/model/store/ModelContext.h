#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/PersistentModel.h"
#include "model/RecordType.h"
#include "model/store/FetchDescriptor.h"
#include "model/store/FetchQuery.h"
#include "model/store/StoreConfiguration.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

class JournaledSaves;
class ModelContainer;
class StoreWriter;

// What a save that did not fail did with the context's changes.
enum class SaveOutcome {
    // In the store's files.
    written,
    // Not in the store's files yet: handed to the container's journal of the user's writes
    // (`UserWriteJournal`), which writes them there as soon as the files can take them; or, in a
    // container without one, kept pending while its saves are held (another connection writes
    // the files for long) and written once the hold ends. Shown at once to whoever reads the
    // context either way.
    held,
};

// A unit of work over a container: it holds pending inserts, changes and deletes until
// `save` writes them, one transaction per store file. Within a context a stored row is
// one object for as long as someone holds it (two rows sharing an `id` are two objects);
// the context itself keeps only objects with unsaved work, so reading many rows once
// leaves nothing behind. A fetch sees pending inserts and changed fields, and never a
// pending delete. SQLite filters, sorts, limits and counts; the unsaved objects are
// merged into its answer. Main thread only.
class ModelContext {
public:
    explicit ModelContext(ModelContainer& container);
    ~ModelContext();
    ModelContext(const ModelContext&) = delete;
    ModelContext& operator=(const ModelContext&) = delete;

    ModelContainer& container() { return m_container; }

    // Adds a new object; saved by the next `save`. Inserting an object that is already in
    // this context, or that was deleted, does nothing.
    void insert(const std::shared_ptr<PersistentModel>& object);
    // Marks the object for deletion; a pending insert is simply dropped. Once deleted, an
    // object is never written again, whatever is done to it afterwards.
    void remove(const std::shared_ptr<PersistentModel>& object);
    // Marks saved rows for deletion by row number, without reading them back: for a pass
    // that replaces or folds many rows it has read. The save deletes those still there (and
    // the files of their external columns), in its transaction.
    void removeRows(const RecordType& type, const std::vector<qint64>& rowIDs);

    // The predicate of a descriptor must not use the store.
    template <typename T>
    Expected<std::vector<std::shared_ptr<T>>, StoreError> fetch(const FetchDescriptor<T>& descriptor = {});
    // As `fetch`, for readers where a failed fetch counts as no records.
    template <typename T>
    std::vector<std::shared_ptr<T>> fetchOrNone(const FetchDescriptor<T>& descriptor = {})
    {
        auto rows = fetch<T>(descriptor);
        return rows ? std::move(*rows) : std::vector<std::shared_ptr<T>>();
    }
    template <typename T>
    Expected<qsizetype, StoreError> fetchCount(const FetchDescriptor<T>& descriptor = {});
    // The first object whose "id" column is `id` (saved rows first); nothing when there is
    // none or the fetch fails.
    template <typename T>
    std::shared_ptr<T> fetchByID(const QUuid& id);
    // The sum of a numeric column over the fetched rows (absent values count as 0).
    template <typename T>
    Expected<double, StoreError> fetchSum(const FetchDescriptor<T>& descriptor, const QString& column);

    // Hands every matching object to `visit`, saved rows by row number then unsaved ones,
    // without keeping any: for passes over many rows that need only a few values of each.
    // Sort keys, limit and offset are ignored.
    template <typename T>
    Expected<void, StoreError> enumerate(const FetchDescriptor<T>& descriptor,
                                         const std::function<void(const T&)>& visit);

    // Writes every pending change. On failure nothing of the failed file is written and the
    // changes stay pending. While the container's saves are held (another connection writes
    // the files for long), the changes stay pending, the save says so (`SaveOutcome::held`)
    // and they are written once the hold ends, in turn with the other contexts' saves (a
    // failure then goes to the log). Either way the screens learn of the change at once
    // (ModelContainer::didChange); what needs it in the files learns of it once it is there
    // (ModelContainer::didSave). A caller that tells the user the change is stored says so
    // only of a written save, or waits with `saveWritten`.
    Expected<SaveOutcome, StoreError> save();
    // Saves, and waits (the thread running meanwhile) for the save to be in the store's files:
    // fails with the error the files gave. The context must outlive the wait.
    QCoro::Task<Expected<void, StoreError>> saveWritten();
    // What the user types into `object`, one of this context's records, saved at each keystroke:
    // in a container that keeps the journal of the user's writes, only that record's changes are
    // handed to it (the context's other changes wait for their own save), which costs the key
    // next to nothing whatever the length of the text; elsewhere, a save.
    Expected<SaveOutcome, StoreError> saveTyped(const std::shared_ptr<PersistentModel>& object);
    // Changes not handed to a save yet.
    bool hasChanges() const;
    // The columns of a stored object that differ from what the store's files hold of it;
    // nothing when one of them is kept in a file of its own.
    std::optional<std::vector<size_t>> unsavedColumns(const PersistentModel& object) const;
    // The stored row of `object` as the files hold it (an external column's value is its file's
    // name); nothing for an object the context does not know as stored.
    std::optional<std::vector<SqlValue>> storedRowOf(const PersistentModel& object) const;
    // The changes of the saves from now on are recorded, for the sync, as made at `savedAtMs`
    // (ms since the epoch; none: when they are saved).
    void setSaveStamp(std::optional<qint64> savedAtMs) { m_saveStamp = savedAtMs; }
    // From now on this context's saves go through its container's journal of the user's writes
    // (`ModelContainer::keepUserWrites`). Before its first change.
    void journalSaves();
    // Forgets pending inserts and deletes and puts changed objects back as last saved.
    void rollback();

    // How many stored rows the context tracks (objects still held, or held for unsaved work).
    size_t registeredCount() const;

    // The objects of the stored rows `rowIDs` of `type` that still exist and are not pending
    // deletion, in row order, for passes that know rows by number rather than by field.
    Expected<std::vector<std::shared_ptr<PersistentModel>>, StoreError> fetchRows(const RecordType& type,
                                                                                  const std::vector<qint64>& rowIDs);
    // The unsaved inserts of `type`, in insertion order.
    std::vector<std::shared_ptr<PersistentModel>> pendingInserts(const RecordType& type) const;
    // Reads again the rows of the held objects of these types that have no unsaved work, after
    // another connection wrote them: they take the stored values, and an object whose row is
    // gone leaves the context as deleted. Objects with unsaved work are left as they are.
    Expected<void, StoreError> refreshUnchanged(const QStringList& typeNames);

private:
    // Runs a fetch's SQLite part on a worker (model/OffThreadFetch.h).
    friend struct OffThreadFetch;
    friend class JournaledSaves;

    // Lets the objects the context made, and its later saves, find it while it lives.
    struct Link {
        ModelContext* context = nullptr;
    };
    struct Releaser;
    struct Entry {
        std::weak_ptr<PersistentModel> object;
        PersistentModel* raw = nullptr;
        std::vector<SqlValue> snapshot;  // the fields as last read or written
        std::vector<SqlValue> storedRow; // the row as stored (external columns: file names)
        // The fields as last handed to the journal of the user's writes, while the files do not
        // hold them yet (empty otherwise).
        std::vector<SqlValue> journaled;
        // The context's count of writes taken in (`m_writes`) when it last took this row's.
        quint64 writtenAt = 0;
    };
    using Entries = std::unordered_map<qint64, Entry>;
    struct Candidate {
        std::shared_ptr<PersistentModel> object;
        qint64 order; // fetch order: the row number, pending inserts after every row
    };
    struct Request {
        const RecordType* type = nullptr;
        std::vector<ColumnMatch> where;
        std::optional<std::vector<FetchQuery::OrderKey>> sqlOrder; // nothing: sorted in memory
        std::function<bool(const PersistentModel&)> keep;
        qsizetype offset = 0;
        std::optional<qsizetype> limit;
        std::optional<qint64> afterRow;
    };
    struct Found {
        std::vector<Candidate> candidates;
        qsizetype offsetApplied = 0; // rows SQLite already skipped
        bool needsSort = false;      // pending objects were added to SQLite's ordered answer
    };
    struct Pending {
        std::vector<qint64> excludedRows;
        std::vector<Candidate> extras;
    };
    // How much of its answer SQLite is asked for: a LIMIT and OFFSET of its own when nothing is
    // added to its answer, else the rows up to the end of the asked window (`wanted`: reading
    // stops there).
    struct SqlWindow {
        bool limited = false;
        qint64 limit = -1;
        qint64 offset = 0;
        std::optional<qsizetype> wanted;
        qsizetype offsetApplied = 0;
    };
    // What a fetch's SQLite part needs to run over a reader of the context's files on another
    // thread, and what it hands back: each row's number, its stored values, and those values
    // with the external columns' files read.
    struct OffThreadRead {
        std::vector<StoreConfiguration> configurations;
        std::vector<bool> upgrading;
        int storeIndex = -1;
        const RecordType* type = nullptr;
        std::vector<ColumnMatch> where;
        std::vector<FetchQuery::OrderKey> order;
        std::vector<qint64> excludedRows;
        std::optional<qint64> afterRow;
        SqlWindow window;
        // The context's writes taken in before the read began (`m_writes`).
        quint64 writesBefore = 0;
    };
    struct ReadRow {
        qint64 pk = 0;
        std::vector<SqlValue> stored;
        std::vector<SqlValue> loaded;
    };

    template <typename T>
    static Request request(const FetchDescriptor<T>& descriptor);
    static std::optional<std::vector<FetchQuery::OrderKey>> sqlOrder(const RecordType& type,
                                                                     const std::vector<MemberKey>& members,
                                                                     const std::vector<SortOrder>& orders);
    Expected<int, StoreError> storeIndexOf(const RecordType& type) const;
    Expected<Found, StoreError> fetchCandidates(const Request& request);
    // What SQLite is asked for, given whether the context adds objects to its answer.
    static SqlWindow sqlWindow(const Request& request, bool extras);
    // The off-thread fetch's three steps: on this thread, on the worker (no context), and on
    // this thread again, where the unsaved changes are merged in as they are then. While SQLite
    // reads, `readSoFar` is shown the rows read so far, every few steps of its machine.
    Expected<OffThreadRead, StoreError> prepareOffThread(const Request& request);
    static Expected<std::vector<ReadRow>, StoreError> readOffThread(
        const OffThreadRead& read, const std::function<bool()>& cancelled,
        const std::function<void(const std::vector<ReadRow>&)>& readSoFar = {});
    Found adoptOffThread(const Request& request, const OffThreadRead& read, std::vector<ReadRow>&& rows);
    // Sorts (when the context added to SQLite's answer) and applies what is left of the offset
    // and the limit.
    template <typename T>
    static std::vector<std::shared_ptr<T>> ordered(const FetchDescriptor<T>& descriptor, const Request& request,
                                                   Found& found);
    Expected<qsizetype, StoreError> countCandidates(const Request& request);
    Expected<double, StoreError> sumCandidates(const Request& request, const QString& column);
    // Runs the one-value query `sql` makes of the stored rows; the pending objects that
    // match are left in `pending`.
    // Before a search: long texts whose search copy a save left for later are folded now.
    void bringSearchTextUpToDate(int storeIndex, const std::vector<ColumnMatch>& where);
    Expected<double, StoreError> storedAggregate(const Request& request,
                                                 const std::function<QString(const FetchQuery&)>& sql,
                                                 Pending& pending);
    Pending pendingFor(const Request& request);
    std::shared_ptr<PersistentModel> objectForRow(const RecordType& type, int storeIndex, qint64 rowID,
                                                  std::vector<SqlValue>&& stored,
                                                  const std::function<bool(const PersistentModel&)>& keep);
    // The same for a row whose external columns' files were read already (`loaded`).
    std::shared_ptr<PersistentModel> objectForRow(const RecordType& type, int storeIndex, qint64 rowID,
                                                  std::vector<SqlValue>&& stored, std::vector<SqlValue>&& loaded,
                                                  const std::function<bool(const PersistentModel&)>& keep);
    bool isChanged(const Entry& entry) const;
    // The fields as last handed to a save (to the journal, or written).
    static const std::vector<SqlValue>& lastSaved(const Entry& entry);
    std::shared_ptr<PersistentModel> live(const Entry& entry) const;

    Expected<void, StoreError> saveStore(int storeIndex, QStringList& changedTypes);
    // The record types of the pending changes, sorted.
    QStringList pendingTypeNames() const;
    // Queues this context's save behind the container's held saves (once).
    void holdSave();
    // A save asked earlier, made if the context still lives and has changes (`asked` cleared
    // first); a failure goes to the log after `failure`.
    std::function<void()> laterSave(bool ModelContext::*asked, const QString& failure);
    struct SaveBatch;
    void collectWrites(int storeIndex, SaveBatch& batch);
    void adoptSaved(int storeIndex, SaveBatch& batch, QStringList& changedTypes);
    // Called by an object's deleter: keeps an object with unsaved changes, forgets the rest.
    bool release(PersistentModel* object);
    void pruneExpired();

    ModelContainer& m_container;
    std::shared_ptr<Link> m_link;
    bool m_saveHeld = false; // a save waits for the container's saves to be released
    std::unordered_map<const RecordType*, Entries> m_registered;
    std::vector<std::shared_ptr<PersistentModel>> m_kept;                     // changed objects nobody else holds
    std::vector<std::shared_ptr<PersistentModel>> m_inserted;                 // in insertion order
    std::vector<std::shared_ptr<PersistentModel>> m_deleted;                  // saved objects pending deletion
    std::unordered_map<const RecordType*, std::vector<qint64>> m_deletedRows; // rows pending deletion, by number
    std::optional<qint64> m_saveStamp;
    // How many times the context took in what its saves wrote (written here, or reported by the
    // journal): a read that began before a row's last one may hold the row as it was.
    quint64 m_writes = 0;
    // The rows the context removed lately, and when (by `m_writes`): a read that began before
    // may still hold them.
    struct RemovedRow {
        const RecordType* type = nullptr;
        qint64 rowID = 0;
        quint64 at = 0;
    };
    std::deque<RemovedRow> m_removedRows;
    void noteRemoved(const RecordType& type, qint64 rowID);
    bool m_typedSave = false; // the save in hand is of what the user types
    // The saves through the container's journal of the user's writes, when it keeps one.
    std::unique_ptr<JournaledSaves> m_journaled;
};

template <typename T>
ModelContext::Request ModelContext::request(const FetchDescriptor<T>& descriptor)
{
    Request r;
    r.type = &T::recordType();
    r.where = descriptor.where;
    if (descriptor.predicate) {
        r.keep = [predicate = descriptor.predicate](const PersistentModel& object) {
            return predicate(static_cast<const T&>(object));
        };
    }
    std::vector<MemberKey> members;
    std::vector<SortOrder> orders;
    for (const auto& key : descriptor.sortBy) {
        members.push_back(key.member);
        orders.push_back(key.order);
    }
    r.sqlOrder = sqlOrder(*r.type, members, orders);
    r.offset = std::max<qsizetype>(descriptor.fetchOffset, 0);
    if (descriptor.fetchLimit && *descriptor.fetchLimit >= 0)
        r.limit = descriptor.fetchLimit;
    r.afterRow = descriptor.afterRow;
    return r;
}

template <typename T>
Expected<std::vector<std::shared_ptr<T>>, StoreError> ModelContext::fetch(const FetchDescriptor<T>& descriptor)
{
    const Request r = request(descriptor);
    auto found = fetchCandidates(r);
    if (!found)
        return unexpected(found.error());
    return ordered(descriptor, r, *found);
}

template <typename T>
std::vector<std::shared_ptr<T>> ModelContext::ordered(const FetchDescriptor<T>& descriptor, const Request& r,
                                                      Found& found)
{
    auto& candidates = found.candidates;
    if (found.needsSort || !r.sqlOrder) {
        std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
            for (const auto& key : descriptor.sortBy) {
                const int c = key.compare(static_cast<const T&>(*a.object), static_cast<const T&>(*b.object));
                if (c != 0)
                    return c < 0;
            }
            return a.order < b.order;
        });
    }
    const auto offset = std::min<qsizetype>(r.offset - found.offsetApplied, qsizetype(candidates.size()));
    std::vector<std::shared_ptr<T>> result;
    const qsizetype available = qsizetype(candidates.size()) - offset;
    result.reserve(size_t(r.limit ? std::min(*r.limit, available) : available));
    for (auto it = candidates.begin() + offset; it != candidates.end(); ++it) {
        if (r.limit && qsizetype(result.size()) >= *r.limit)
            break;
        result.push_back(std::static_pointer_cast<T>(std::move(it->object)));
    }
    return result;
}

template <typename T>
std::shared_ptr<T> ModelContext::fetchByID(const QUuid& id)
{
    FetchDescriptor<T> descriptor;
    descriptor.where.push_back(ColumnMatch::equal(QStringLiteral("id"), id));
    descriptor.fetchLimit = 1;
    auto found = fetch(descriptor);
    return found && !found->empty() ? found->front() : nullptr;
}

template <typename T>
Expected<qsizetype, StoreError> ModelContext::fetchCount(const FetchDescriptor<T>& descriptor)
{
    return countCandidates(request(descriptor));
}

template <typename T>
Expected<double, StoreError> ModelContext::fetchSum(const FetchDescriptor<T>& descriptor, const QString& column)
{
    if (descriptor.fetchLimit || descriptor.fetchOffset > 0) {
        // Which rows are summed depends on the order: fetch them.
        auto rows = fetch(descriptor);
        if (!rows)
            return unexpected(rows.error());
        return FetchQuery::sum(T::recordType(),
                               std::vector<std::shared_ptr<PersistentModel>>(rows->begin(), rows->end()), column);
    }
    return sumCandidates(request(descriptor), column);
}

template <typename T>
Expected<void, StoreError> ModelContext::enumerate(const FetchDescriptor<T>& descriptor,
                                                   const std::function<void(const T&)>& visit)
{
    Request r = request(FetchDescriptor<T>{descriptor.where, descriptor.predicate, {}, {}, 0, {}});
    r.keep = [&descriptor, &visit](const PersistentModel& object) {
        const T& typed = static_cast<const T&>(object);
        if (!descriptor.predicate || descriptor.predicate(typed))
            visit(typed);
        return false;
    };
    auto found = fetchCandidates(r);
    if (!found)
        return unexpected(found.error());
    return {};
}

namespace model_context_testing {
// Called after each row a save writes (inside the transaction), with the count so far.
void setRowWrittenHook(std::function<void(int)> hook);
} // namespace model_context_testing

} // namespace tirn
