// The context's fetch whose SQLite part runs on another thread (model/OffThreadFetch.h), and the
// window of rows SQLite is asked for (kept apart from ModelContext.cpp for its length).
#include "base/SqliteDatabase.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/TextParts.h"

#include <algorithm>
#include <unordered_set>

#include <sqlite3.h>

namespace tirn {

namespace {

// How many steps of SQLite's machine go between two looks at the cancellation.
constexpr int stepsBetweenLooks = 1000;

// What a running read looks at between those steps: whether it is cancelled, and (when asked)
// what it has read so far.
struct Looks {
    const std::function<bool()>& cancelled;
    std::function<void()> readSoFar;
};

int stopWhenCancelled(void* looks)
{
    const auto& at = *static_cast<const Looks*>(looks);
    if (at.cancelled())
        return 1;
    if (at.readSoFar)
        at.readSoFar();
    return 0;
}

} // namespace

ModelContext::SqlWindow ModelContext::sqlWindow(const Request& request, bool extras)
{
    SqlWindow window;
    // With SQLite's order, reading stops once the rows the limit can reach are in hand.
    if (request.sqlOrder && request.limit)
        window.wanted = request.offset + *request.limit;
    if (request.sqlOrder && !request.keep) {
        if (!extras && (request.limit || request.offset > 0)) {
            window.limited = true;
            window.limit = request.limit ? qint64(*request.limit) : -1;
            window.offset = request.offset;
            window.offsetApplied = request.offset;
            window.wanted.reset();
        } else if (window.wanted) {
            window.limited = true;
            window.limit = *window.wanted;
        }
    }
    return window;
}

Expected<ModelContext::OffThreadRead, StoreError> ModelContext::prepareOffThread(const Request& request)
{
    const auto index = storeIndexOf(*request.type);
    if (!index)
        return unexpected(index.error());
    bringSearchTextUpToDate(*index, request.where);
    Pending pending = pendingFor(request);
    OffThreadRead read;
    read.configurations = m_container.configurations();
    for (auto& configuration : read.configurations)
        configuration.journal.reset();
    read.upgrading = m_container.upgradingStores();
    read.storeIndex = *index;
    read.type = request.type;
    read.where = request.where;
    read.order = request.sqlOrder.value_or(std::vector<FetchQuery::OrderKey>{});
    read.excludedRows = std::move(pending.excludedRows);
    read.afterRow = request.afterRow;
    read.window = sqlWindow(request, !pending.extras.empty());
    read.writesBefore = m_writes;
    return read;
}

Expected<std::vector<ModelContext::ReadRow>, StoreError> ModelContext::readOffThread(
    const OffThreadRead& read, const std::function<bool()>& cancelled,
    const std::function<void(const std::vector<ReadRow>&)>& readSoFar)
{
    auto reader = ModelContainer::openReader(read.configurations, read.upgrading);
    if (!reader)
        return unexpected(reader.error());
    const ModelContainer& container = **reader;
    SqliteDatabase& db = (*reader)->database(read.storeIndex);
    const RecordType& type = *read.type;
    auto query = FetchQuery::make(type, read.where, read.order, read.excludedRows, read.afterRow,
                                  FetchQuery::needleLookup(db, type), container.upgrading(read.storeIndex));
    if (!query)
        return unexpected(query.error());
    // A read that a later one replaced stops within a few steps, even in the middle of a long
    // statement (a search that reads every row's text).
    std::vector<ReadRow> rows;
    Looks looks{cancelled, readSoFar ? std::function<void()>([&] { readSoFar(rows); }) : std::function<void()>()};
    sqlite3_progress_handler(db.handle(), stepsBetweenLooks, &stopWhenCancelled, &looks);
    const SqlWindow& window = read.window;
    std::optional<StoreError> partsUnread;
    auto done = db.forEachRow(query->selectSql(window.limited),
                              window.limited ? query->values(window.limit, window.offset) : query->values(),
                              [&](std::vector<SqlValue>&& row) {
                                  if (row.empty() || !std::holds_alternative<qint64>(row.front()))
                                      return true;
                                  ReadRow one;
                                  one.pk = std::get<qint64>(row.front());
                                  row.erase(row.begin());
                                  if (auto whole = TextParts::readWhole(db, type, one.pk, row); !whole) {
                                      partsUnread = whole.error();
                                      return false;
                                  }
                                  one.loaded = container.loadExternal(type, read.storeIndex, row);
                                  one.stored = std::move(row);
                                  rows.push_back(std::move(one));
                                  return !cancelled() && !(window.wanted && qsizetype(rows.size()) >= *window.wanted);
                              });
    sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    if (!done)
        return unexpected(done.error());
    if (partsUnread)
        return unexpected(*partsUnread);
    return rows;
}

ModelContext::Found ModelContext::adoptOffThread(const Request& request, const OffThreadRead& read,
                                                 std::vector<ReadRow>&& rows)
{
    // The unsaved changes as they are now: an object changed while the rows were read is
    // judged on its fields, not on the row read.
    Pending pending = pendingFor(request);
    const std::unordered_set<qint64> excluded(pending.excludedRows.begin(), pending.excludedRows.end());
    // Rows the read may hold as they were before, or lack: those the context wrote (or heard
    // written) meanwhile, and those left out of the read that need not be now (an insert on
    // its way then, a change written since). Read again here, by number, as they are now.
    std::unordered_set<qint64> again;
    for (const qint64 pk : read.excludedRows)
        if (!excluded.count(pk))
            again.insert(pk);
    std::unordered_set<qint64> removed;
    if (m_writes != read.writesBefore) {
        if (auto typed = m_registered.find(read.type); typed != m_registered.end())
            for (const auto& [pk, entry] : typed->second)
                if (entry.writtenAt > read.writesBefore && !excluded.count(pk))
                    again.insert(pk);
        for (const RemovedRow& gone : m_removedRows)
            if (gone.type == read.type && gone.at > read.writesBefore)
                removed.insert(gone.rowID);
    }
    if (read.afterRow)
        std::erase_if(again, [&](qint64 pk) { return pk <= *read.afterRow; });
    Found found;
    found.offsetApplied = read.window.offsetApplied;
    found.needsSort = !pending.extras.empty() || !again.empty();
    for (ReadRow& row : rows) {
        if (excluded.count(row.pk) || again.count(row.pk) || removed.count(row.pk))
            continue;
        if (auto object = objectForRow(*read.type, read.storeIndex, row.pk, std::move(row.stored),
                                       std::move(row.loaded), request.keep))
            found.candidates.push_back({std::move(object), row.pk});
    }
    if (!again.empty()) {
        std::vector<qint64> numbers(again.begin(), again.end());
        std::sort(numbers.begin(), numbers.end());
        for (auto& object : fetchRows(*read.type, numbers).value_or(std::vector<std::shared_ptr<PersistentModel>>())) {
            if (FetchQuery::matches(*read.type, *object, request.where) && (!request.keep || request.keep(*object)))
                found.candidates.push_back({object, object->m_rowID});
        }
    }
    for (auto& extra : pending.extras)
        found.candidates.push_back(std::move(extra));
    return found;
}

} // namespace tirn
