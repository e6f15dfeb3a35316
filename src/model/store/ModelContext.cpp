/*
 * Keeps at most one live object per stored row and holds the user's inserts, deletions and edits
 * in memory until they are saved. Fetches, counts and sums share one path: pendingFor() lists the
 * rows whose stored state no longer holds and the in-memory objects that match, SQLite answers for
 * the other rows, and the two parts are joined. objectForRow() turns each row read into an object
 * and registers it with a snapshot; comparing against that snapshot is how an edit is noticed.
 * Objects may outlive the context, so the link they share with it is cut when the context ends.
 */
#include "model/store/ModelContext.h"

#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/journal/JournaledSaves.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/DeferredSearchText.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContextChecks.h"
#include "model/store/StoreWriter.h"
#include "model/store/TextParts.h"

#include <QFile>
#include <QThread>
#include <QTimer>

#include <limits>

namespace tirn {

namespace {

// Pending inserts come after every stored row in fetch order.
constexpr qint64 insertedOrderBase = std::numeric_limits<qint64>::max() / 2;

} // namespace

// The deleter of the objects a fetch makes: the context keeps an object whose last holder
// let go before its changes were saved.
struct ModelContext::Releaser {
    // Shared with the context, whose destructor clears link->context: an object let go after that
    // is simply deleted instead of calling into a context that is gone.
    std::shared_ptr<Link> link;
    void operator()(PersistentModel* object) const
    {
        // True means the context has wrapped the same pointer in a new shared_ptr; deleting it
        // here as well would leave that one dangling.
        if (link->context && link->context->release(object))
            return;
        delete object;
    }
};

namespace model_context_testing {
void setRowWrittenHook(std::function<void(int)> hook)
{
    StoreWriter::setRowWrittenHook(std::move(hook));
}
} // namespace model_context_testing

// A context made before the container has its journal is not switched over here: it needs its own
// call to journalSaves(), as keepUserWrites() makes for the main context.
ModelContext::ModelContext(ModelContainer& container) : m_container(container), m_link(std::make_shared<Link>())
{
    m_link->context = this;
    if (container.userWrites())
        journalSaves();
}

ModelContext::~ModelContext()
{
    // What it handed to the journal is in the journal's hands: nothing of it is written here.
    m_journaled.reset();
    // Cut before the members are destroyed: letting go of m_kept runs Releaser, which would
    // otherwise call release() on a context already half torn down.
    m_link->context = nullptr;
    // Objects still held elsewhere must not point back to a dead context. They keep their row id,
    // so insert() on another context still refuses them.
    for (auto& [type, entries] : m_registered) {
        for (auto& [pk, entry] : entries) {
            if (auto object = live(entry))
                object->m_context = nullptr;
        }
    }
    // With no context and a row id still 0, an object that was never saved can be inserted into
    // another context.
    for (auto& object : m_inserted)
        object->m_context = nullptr;
}

void ModelContext::insert(const std::shared_ptr<PersistentModel>& object)
{
    assertOwnerThread(m_container);
    // Inserting twice does nothing the second time. An object that went through remove() is
    // refused too, as its m_deleted flag is set even when it had never been saved.
    if (!object || object->m_deleted || object->m_context == this)
        return;
    if (object->m_context || object->m_rowID != 0) {
        // Another context's object, or a saved row whose context is gone: inserting it
        // would write the row a second time.
        debugLog(QStringLiteral("STORE insert ignoré : l'objet %1 appartient déjà à un autre contexte")
                     .arg(object->modelType().name()),
                 QStringLiteral("FLOW"));
        return;
    }
    object->m_context = this;
    // A strong reference: the pending insert lives on even if the caller lets go of the object at
    // once.
    m_inserted.push_back(object);
}

void ModelContext::remove(const std::shared_ptr<PersistentModel>& object)
{
    assertOwnerThread(m_container);
    if (!object || object->m_context != this || object->m_deleted)
        return;
    object->m_deleted = true;
    // An insert on its way to the store is removed as a stored record is.
    if (object->m_rowID == 0 && !(m_journaled && m_journaled->isInsertOnItsWay(*object))) {
        // The store knows nothing of this object, so forgetting it is enough and no deletion is
        // queued.
        m_inserted.erase(std::remove(m_inserted.begin(), m_inserted.end(), object), m_inserted.end());
        object->m_context = nullptr;
        return;
    }
    // From here pendingFor() leaves its row out of queries, and the list keeps the object alive.
    m_deleted.push_back(object);
}

void ModelContext::removeRows(const RecordType& type, const std::vector<qint64>& rowIDs)
{
    assertOwnerThread(m_container);
    // This creates the type's list if there is none, which is why an empty one is erased at the
    // end.
    auto& pending = m_deletedRows[&type];
    const auto registered = m_registered.find(&type);
    for (const qint64 row : rowIDs) {
        // An object someone holds learns of its deletion.
        if (registered != m_registered.end())
            if (auto it = registered->second.find(row); it != registered->second.end())
                if (auto object = live(it->second)) {
                    remove(object);
                    // The object goes to m_deleted, so its row is not listed here as well. With
                    // rows 4, 5 and 9 given and only 5 held by someone, 5 goes through remove()
                    // and the list gains 4 and 9.
                    continue;
                }
        pending.push_back(row);
    }
    if (pending.empty())
        m_deletedRows.erase(&type);
}

// Null once the last holder has let go; the entry itself may stay in the map until it is pruned or
// its row is read again.
std::shared_ptr<PersistentModel> ModelContext::live(const Entry& entry) const
{
    return entry.object.lock();
}

bool ModelContext::isChanged(const Entry& entry) const
{
    auto object = live(entry);
    // An object nobody holds counts as unchanged. The tirn:: prefix is needed because this
    // method's name hides the free function.
    return object && tirn::isChanged(*object, entry.snapshot);
}

// Called by Releaser when the last holder lets go. Returning true means the context has taken the
// object over; false leaves the caller to delete it.
bool ModelContext::release(PersistentModel* object)
{
    auto typed = m_registered.find(&object->modelType());
    if (typed == m_registered.end())
        return false;
    auto it = typed->second.find(object->m_rowID);
    // The weak pointer has already expired at this point, so the raw address tells whether the
    // entry is still this object's. The row may have been read again meanwhile and registered with
    // a newer object, whose entry must stay.
    if (it == typed->second.end() || it->second.raw != object)
        return false;
    if (!object->m_deleted && tirn::isChanged(*object, it->second.snapshot)) {
        // The same deleter is used again, so when the context drops the object it is judged once
        // more. The entry's weak pointer is renewed too, so a fetch finds this edited object
        // rather than building a second one from the stored row.
        std::shared_ptr<PersistentModel> kept(object, Releaser{m_link});
        it->second.object = kept;
        m_kept.push_back(std::move(kept));
        return true;
    }
    typed->second.erase(it);
    return false;
}

void ModelContext::pruneExpired()
{
    // Saved inserts are the caller's own objects: their entries go once nobody holds them.
    for (auto& [type, entries] : m_registered) {
        for (auto it = entries.begin(); it != entries.end();)
            it = it->second.object.expired() ? entries.erase(it) : std::next(it);
    }
}

// Entries whose object is gone but which have not been pruned yet are not counted.
size_t ModelContext::registeredCount() const
{
    size_t count = 0;
    for (const auto& [type, entries] : m_registered)
        for (const auto& [pk, entry] : entries)
            count += entry.object.expired() ? 0 : 1;
    return count;
}

// All or nothing: if one key is invalid, is no column or is kept outside the row, there is no SQL
// order at all, rather than one by the remaining keys. Each member needs its direction at the same
// index in orders.
std::optional<std::vector<FetchQuery::OrderKey>> ModelContext::sqlOrder(const RecordType& type,
                                                                        const std::vector<MemberKey>& members,
                                                                        const std::vector<SortOrder>& orders)
{
    std::vector<FetchQuery::OrderKey> keys;
    for (size_t i = 0; i < members.size(); ++i) {
        const int column = members[i].isValid() ? type.columnIndex(members[i]) : -1;
        if (column < 0 || isExternal(type.columns()[size_t(column)]))
            return std::nullopt;
        keys.push_back({column, orders[i]});
    }
    return keys;
}

// Works out how the stored rows differ from what the context holds: excludedRows must not come
// from SQLite, extras are objects to add to its answer. It has to run before the query is built,
// since the query carries the exclusions.
ModelContext::Pending ModelContext::pendingFor(const Request& request)
{
    const RecordType& type = *request.type;
    auto accepted = [&](const PersistentModel& object) {
        return FetchQuery::matches(type, object, request.where) && (!request.keep || request.keep(object));
    };
    // Paging after a row: rows at or before it are left out by SQLite already.
    auto ahead = [&request](qint64 row) { return !request.afterRow || row > *request.afterRow; };
    Pending pending;
    for (const auto& object : m_deleted) {
        if (&object->modelType() == &type && ahead(object->m_rowID))
            pending.excludedRows.push_back(object->m_rowID);
    }
    if (auto rows = m_deletedRows.find(&type); rows != m_deletedRows.end())
        std::copy_if(rows->second.begin(), rows->second.end(), std::back_inserter(pending.excludedRows), ahead);
    // Objects with unsaved changes are judged on their fields as they are now, not on
    // their stored rows.
    if (auto typed = m_registered.find(&type); typed != m_registered.end()) {
        // Gathered first and judged after the walk, because accepted() runs the caller's keep, and
        // a fetch made in there could add to or erase from the map being walked.
        std::vector<std::shared_ptr<PersistentModel>> changed;
        for (const auto& [pk, entry] : typed->second) {
            auto object = live(entry);
            if (object && !object->m_deleted && ahead(pk) && tirn::isChanged(*object, entry.snapshot)) {
                // Left out whether or not the object still matches. Take row 7, stored as 10 and
                // edited to 20: a query for values under 15 must not find it by its stored row,
                // and one for values over 15 gets it from extras.
                pending.excludedRows.push_back(pk);
                changed.push_back(std::move(object));
            }
        }
        for (auto& object : changed) {
            // Ranked by its row id, so an edited object keeps its place among the stored rows in
            // fetch order.
            if (accepted(*object))
                pending.extras.push_back({object, object->m_rowID});
        }
    }
    qint64 order = insertedOrderBase;
    // Saves on their way to the store: what they removed is left out, what they inserted comes
    // before the inserts not saved yet.
    if (m_journaled) {
        std::vector<std::shared_ptr<PersistentModel>> inserts;
        // Called even when paging after a row, since it also fills the excluded rows; only the
        // inserts it returns are then dropped.
        m_journaled->addPending(type, accepted, pending.excludedRows, inserts);
        for (auto& object : inserts)
            if (!request.afterRow)
                pending.extras.push_back({std::move(object), order++});
    }
    // Pending inserts have no row id to set against afterRow, so paging after a row gives none of
    // them. Their ranks follow the journal's: after two journaled inserts they start at the base
    // plus 2. An object the filter rejects leaves a gap, which does not disturb the order.
    for (size_t i = 0; i < m_inserted.size() && !request.afterRow; ++i) {
        const auto& object = m_inserted[i];
        if (&object->modelType() == &type && accepted(*object))
            pending.extras.push_back({object, order + qint64(i)});
    }
    return pending;
}

std::shared_ptr<PersistentModel> ModelContext::objectForRow(const RecordType& type, int storeIndex, qint64 rowID,
                                                            std::vector<SqlValue>&& stored,
                                                            const std::function<bool(const PersistentModel&)>& keep)
{
    // A long text kept in parts reads whole, for the context as for the record; a row whose
    // parts cannot be read is left out rather than shown (and saved) without its text.
    if (auto whole = TextParts::readWhole(m_container.database(storeIndex), type, rowID, stored); !whole) {
        debugLog(QStringLiteral("STORE %1 : lecture d'un texte en parties refusée (%2)")
                     .arg(type.name(), whole.error().message),
                 QStringLiteral("FLOW"));
        // The fetch skips a null object and goes on with the next row.
        return nullptr;
    }
    // Both forms go on: stored is kept to notice later that the row changed, loaded fills the
    // object's fields.
    std::vector<SqlValue> loaded = m_container.loadExternal(type, storeIndex, stored);
    return objectForRow(type, storeIndex, rowID, std::move(stored), std::move(loaded), keep);
}

std::shared_ptr<PersistentModel> ModelContext::objectForRow(const RecordType& type, int storeIndex, qint64 rowID,
                                                            std::vector<SqlValue>&& stored,
                                                            std::vector<SqlValue>&& loaded,
                                                            const std::function<bool(const PersistentModel&)>& keep)
{
    auto& entries = m_registered[&type];
    if (auto it = entries.find(rowID); it != entries.end()) {
        if (auto object = live(it->second)) {
            // Another container saved this row; this object has no unsaved change (those
            // are left out of the query), so it follows.
            if (stored != it->second.storedRow) {
                // Decoded into the existing object, so everyone who holds it sees the new values.
                type.decode(*object, loaded);
                // Without a new snapshot the values just read would pass for the user's unsaved
                // edits.
                it->second.snapshot = type.encode(*object);
                it->second.storedRow = std::move(stored);
            }
            return (!keep || keep(*object)) ? object : nullptr;
        }
        entries.erase(it);
    }
    std::unique_ptr<PersistentModel> fresh = type.makeEmpty();
    type.decode(*fresh, loaded);
    // Judged before the object is registered or tied to the context, so a rejected row leaves
    // nothing behind.
    if (keep && !keep(*fresh))
        return nullptr;
    fresh->m_context = this;
    fresh->m_storePath = m_container.configuration(storeIndex).filePath;
    fresh->m_rowID = rowID;
    Entry entry;
    // Kept beside the weak pointer because release() needs to recognise the object after that
    // pointer has expired.
    entry.raw = fresh.get();
    entry.snapshot = type.encode(*fresh);
    entry.storedRow = std::move(stored);
    std::shared_ptr<PersistentModel> object(fresh.release(), Releaser{m_link});
    entry.object = object;
    m_registered[&type].insert_or_assign(rowID, std::move(entry));
    return object;
}

// The common entry check of the reads: the calling thread must be the owner's, and a type that no
// store holds gives unknownRecordType.
Expected<int, StoreError> ModelContext::storeIndexOf(const RecordType& type) const
{
    assertOwnerThread(m_container);
    const int storeIndex = m_container.storeIndex(type);
    if (storeIndex < 0)
        return unexpected(StoreError{StoreError::Code::unknownRecordType, 0, type.name()});
    return storeIndex;
}

// The result is not final: extras are appended after the stored rows whatever the order asked for,
// and needsSort tells the caller so. offsetApplied says whether SQLite has already skipped the
// offset, which must not be skipped twice.
Expected<ModelContext::Found, StoreError> ModelContext::fetchCandidates(const Request& request)
{
    const RecordType& type = *request.type;
    const auto index = storeIndexOf(type);
    if (!index)
        return unexpected(index.error());
    const int storeIndex = *index;
    bringSearchTextUpToDate(storeIndex, request.where);
    Pending pending = pendingFor(request);
    auto query = FetchQuery::make(type, request.where, request.sqlOrder.value_or(std::vector<FetchQuery::OrderKey>{}),
                                  pending.excludedRows, request.afterRow,
                                  FetchQuery::needleLookup(m_container.database(storeIndex), type),
                                  m_container.upgrading(storeIndex));
    if (!query)
        return unexpected(query.error());

    Found found;
    found.needsSort = !pending.extras.empty();
    const SqlWindow window = sqlWindow(request, !pending.extras.empty());
    found.offsetApplied = window.offsetApplied;
    auto& candidates = found.candidates;
    auto read = m_container.database(storeIndex)
                    .forEachRow(query->selectSql(window.limited),
                                window.limited ? query->values(window.limit, window.offset) : query->values(),
                                [&](std::vector<SqlValue>&& row) {
                                    // A row that does not start with an integer id cannot be
                                    // registered; returning true passes over it and reads on.
                                    if (row.empty() || !std::holds_alternative<qint64>(row.front()))
                                        return true;
                                    const qint64 pk = std::get<qint64>(row.front());
                                    // The id goes, so that the remaining values line up with the
                                    // type's columns.
                                    row.erase(row.begin());
                                    if (auto object = objectForRow(type, storeIndex, pk, std::move(row), request.keep))
                                        candidates.push_back({std::move(object), pk});
                                    // Accepted objects are counted, not rows read: with 10 wanted
                                    // and a keep that refuses every other row, about 20 rows are
                                    // read before this stops.
                                    return !(window.wanted && qsizetype(candidates.size()) >= *window.wanted);
                                });
    if (!read)
        return unexpected(read.error());
    for (auto& extra : pending.extras)
        candidates.push_back(std::move(extra));
    return found;
}

Expected<qsizetype, StoreError> ModelContext::countCandidates(const Request& request)
{
    // Applies offset and limit to a total. Of 25 with offset 20 and limit 10, 5 remain; with
    // offset 30 the result is 0, not negative.
    auto window = [&request](qsizetype total) {
        const qsizetype afterOffset = std::max<qsizetype>(total - request.offset, 0);
        return request.limit ? std::min(afterOffset, *request.limit) : afterOffset;
    };
    Request unordered = request;
    // An empty order, not nullopt, which is what sqlOrder() gives for an order SQLite cannot make.
    // A count needs no order.
    unordered.sqlOrder = std::vector<FetchQuery::OrderKey>{};
    // SQLite cannot run keep, so the objects have to be built and counted one by one.
    if (request.keep) {
        auto found = fetchCandidates(unordered);
        if (!found)
            return unexpected(found.error());
        return window(qsizetype(found->candidates.size()));
    }
    Pending pending;
    const auto stored = storedAggregate(
        request, [](const FetchQuery& query) { return query.countSql(); }, pending);
    if (!stored)
        return unexpected(stored.error());
    // The stored count lacks the excluded rows and extras bring back those that match. With 40
    // stored rows, 3 of them edited, 2 of these still matching and 1 new insert, that is 37 + 3 =
    // 40.
    return window(qsizetype(*stored) + qsizetype(pending.extras.size()));
}

// Runs one aggregate over the stored rows that are not excluded. The caller must add
// pending.extras to the result itself, as these objects are not in it.
Expected<double, StoreError> ModelContext::storedAggregate(const Request& request,
                                                           const std::function<QString(const FetchQuery&)>& sql,
                                                           Pending& pending)
{
    const auto storeIndex = storeIndexOf(*request.type);
    if (!storeIndex)
        return unexpected(storeIndex.error());
    bringSearchTextUpToDate(*storeIndex, request.where);
    pending = pendingFor(request);
    auto query = FetchQuery::make(*request.type, request.where, {}, pending.excludedRows, request.afterRow,
                                  FetchQuery::needleLookup(m_container.database(*storeIndex), *request.type),
                                  m_container.upgrading(*storeIndex));
    if (!query)
        return unexpected(query.error());
    auto rows = m_container.database(*storeIndex).query(sql(*query), query->values());
    if (!rows)
        return unexpected(rows.error());
    // No row, or a value that does not read as a number, counts as 0, so a sum over nothing is 0
    // and not an error.
    return rows->empty() || rows->front().empty() ? 0 : FetchQuery::numeric(rows->front().front()).value_or(0);
}

Expected<double, StoreError> ModelContext::sumCandidates(const Request& request, const QString& column)
{
    const RecordType& type = *request.type;
    const int index = type.columnIndex(column);
    // A column unknown to the type, or one whose value is kept outside the row, cannot be added up
    // by SQLite and is refused as a failed read.
    if (index < 0 || isExternal(type.columns()[size_t(index)]))
        return unexpected(StoreError{StoreError::Code::readFailed, 0, type.name() + QLatin1Char('.') + column});
    std::vector<std::shared_ptr<PersistentModel>> objects;
    if (request.keep) {
        Request unordered = request;
        unordered.sqlOrder = std::vector<FetchQuery::OrderKey>{};
        auto found = fetchCandidates(unordered);
        if (!found)
            return unexpected(found.error());
        for (auto& c : found->candidates)
            objects.push_back(std::move(c.object));
        return FetchQuery::sum(type, objects, column);
    }
    Pending pending;
    const auto stored = storedAggregate(
        request, [index](const FetchQuery& query) { return query.sumSql(index); }, pending);
    if (!stored)
        return unexpected(stored.error());
    for (auto& c : pending.extras)
        objects.push_back(std::move(c.object));
    auto extra = FetchQuery::sum(type, objects, column);
    // Edited rows are in the second part only. If the stored sum is 100 and row 7 went from 10 to
    // 20 unsaved, SQLite gives 90, the object adds 20, and the result is 110.
    return extra ? Expected<double, StoreError>(*stored + *extra) : extra;
}

} // namespace tirn
