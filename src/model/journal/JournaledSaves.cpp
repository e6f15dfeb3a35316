/*
 * Turns a context's unsaved changes into journal entries, and brings the context up to date when
 * the journal reports them applied. save() collects the changes store by store, submits them and
 * keeps a flight per entry; adopt() later matches a report to its flight by store and sequence,
 * and each write by its position. For a stored record, `snapshot` is what the store has and
 * `journaled` what was last handed over, so a following save sends just the newer changes.
 * Meanwhile addPending() corrects what is read from the store by what is still on its way.
 */
#include "model/journal/JournaledSaves.h"

#include "base/DebugLog.h"
#include "model/PersistentModel.h"
#include "model/RecordType.h"
#include "model/journal/UserWriteJournal.h"
#include "model/journal/UserWriteReplayRule.h"
#include "model/journal/UserWriteSplices.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <algorithm>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

// Gives an empty value when the type has no `id` column or `values` is too short to hold it.
SqlValue idIn(const RecordType& type, const std::vector<SqlValue>& values)
{
    const int column = type.columnIndex(QStringLiteral("id"));
    return column >= 0 && size_t(column) < values.size() ? values[size_t(column)] : SqlValue();
}

bool isExternalColumn(const RecordType& type, size_t column)
{
    return hasOption(type.columns()[column].options, ColumnOption::externalStorage);
}

// The columns of `now` that differ from `before`, and their values: every column of a record
// the store weighs as a whole when it takes it (UserWriteReplayRule).
void changedColumns(const RecordType& type, const std::vector<SqlValue>& before, const std::vector<SqlValue>& now,
                    std::vector<size_t>& columns, std::vector<SqlValue>& values)
{
    const bool whole = UserWriteReplayRule::weighs(type);
    // With before {7, "a", "b"} and now {7, "a", "c"}, `columns` gets {2} and `values` {"c"}; a
    // record weighed as a whole gets {0, 1, 2}. A column that `before` is too short to have counts
    // as changed.
    for (size_t i = 0; i < now.size(); ++i) {
        if (!whole && i < before.size() && before[i] == now[i])
            continue;
        columns.push_back(i);
        values.push_back(now[i]);
    }
}

} // namespace

JournaledSaves::JournaledSaves(ModelContext& context, UserWriteJournal& journal)
    : m_context(context), m_journal(journal)
{
    m_connections.push_back(QObject::connect(
        &journal, &UserWriteJournal::applied, &journal,
        [this](int storeIndex, const UserWriteReplay::Applied& applied) { adopt(storeIndex, applied); }));
    m_connections.push_back(
        QObject::connect(&journal, &UserWriteJournal::refused, &journal,
                         [this](int storeIndex, qint64 sequence, const QString& message) {
                             // A refusal covers the entries up to `sequence`, and is noted only if
                             // one of this context's flights is among them; written() then finds
                             // it.
                             for (const Flight& flight : m_flights) {
                                 if (flight.storeIndex == storeIndex && flight.sequence <= sequence)
                                     m_refused = StoreError{StoreError::Code::saveFailed, 0, message};
                             }
                         }));
    showLeftWrites();
}

// The journal is the receiver of these connections, so they could outlive this object, whose
// address their lambdas hold.
JournaledSaves::~JournaledSaves()
{
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
}

// True from the moment the new record is handed to the journal until its report gives it a row, or
// its removal is handed over.
bool JournaledSaves::isInsertOnItsWay(const PersistentModel& object) const
{
    return std::any_of(m_inserts.begin(), m_inserts.end(), [&](const Insert& i) { return i.object.get() == &object; });
}

// Compares with the values last handed over, not with the store's, which may not have the record
// yet.
bool JournaledSaves::insertsChanged() const
{
    return std::any_of(m_inserts.begin(), m_inserts.end(), [](const Insert& i) {
        return !i.object->isDeleted() && i.object->modelType().encode(*i.object) != i.values;
    });
}

// Goes back to the values last handed over, including edits already on their way. The insert
// itself is not taken back.
void JournaledSaves::rollBackInserts()
{
    for (const Insert& insert : m_inserts) {
        if (insert.object->modelType().encode(*insert.object) != insert.values)
            insert.object->modelType().decode(*insert.object, insert.values);
    }
}

// Corrects a query on the store's file: `excludedRows` are the rows it must leave out, `inserts`
// the records it must add. This also covers the moment when the store has committed an entry but
// its report has not come.
void JournaledSaves::addPending(const RecordType& type, const std::function<bool(const PersistentModel&)>& accept,
                                std::vector<qint64>& excludedRows,
                                std::vector<std::shared_ptr<PersistentModel>>& inserts) const
{
    for (const Insert& insert : m_inserts) {
        if (&insert.object->modelType() != &type || insert.object->isDeleted())
            continue;
        // Committed a moment ago: the object stands for its row until the report comes.
        if (const qint64 row = m_journal.committedRow(insert.storeIndex, insert.sequence, insert.position))
            excludedRows.push_back(row);
        // Asked after the row is excluded: the object's present values decide whether it shows, so
        // a record that no longer fits is not found again through its row.
        if (accept(*insert.object))
            inserts.push_back(insert.object);
    }
    for (const Removal& removal : m_removals) {
        if (removal.type != &type)
            continue;
        excludedRows.insert(excludedRows.end(), removal.rows.begin(), removal.rows.end());
        // The object may have its row; or its insert was reported since the removal, and
        // adoptWrite() put the row in `rows`, taken just above; or the insert is committed but not
        // reported, and the journal knows the row.
        if (removal.object && removal.object->m_rowID > 0)
            excludedRows.push_back(removal.object->m_rowID);
        else if (removal.object && removal.rows.empty())
            if (const qint64 row =
                    m_journal.committedRow(removal.storeIndex, removal.insertSequence, removal.insertPosition))
                excludedRows.push_back(row);
    }
}

// Fills `writes` with what the store must be told, and `flight`, `inserts` and `removals` with
// what adopt() will need. With `only`, it is limited to the edits of that record. Sequences stay 0
// here: save() sets them once the journal has given the number.
void JournaledSaves::collect(int storeIndex, const PersistentModel* only, std::vector<UserWrite>& writes,
                             std::vector<StoredText>& stored, Flight& flight, std::vector<Insert>& inserts,
                             std::vector<Removal>& removals)
{
    ModelContainer& container = m_context.m_container;
    // Adds to `flight.writes` and `writes` together, so that a position means the same write in
    // both, and in the outcomes adopt() gets. The flight copies the columns and values before the
    // write is moved away.
    auto push = [&](UserWrite write, std::shared_ptr<PersistentModel> object) {
        flight.writes.push_back({write.kind, std::move(object), write.columns, write.values, false});
        if (!flight.types.contains(write.type->name()))
            flight.types << write.type->name();
        writes.push_back(std::move(write));
    };
    if (!only) {
        for (const auto& object : m_context.m_inserted) {
            const RecordType& type = object->modelType();
            if (container.storeIndex(type) != storeIndex)
                continue;
            std::vector<SqlValue> values = type.encode(*object);
            UserWrite write{UserWrite::Kind::insert, &type, idIn(type, values), 0, {}, values, {}, false};
            for (size_t i = 0; i < values.size(); ++i)
                write.columns.push_back(i);
            // Must come before push(): writes.size() is the position the insert is about to take.
            // Its values were copied into the write above, so they can be moved here.
            inserts.push_back({object, storeIndex, 0, writes.size(), std::move(values)});
            push(std::move(write), object);
        }
        for (const auto& object : m_context.m_deleted) {
            const RecordType& type = object->modelType();
            if (container.storeIndex(type) != storeIndex)
                continue;
            Removal removal{object, &type, storeIndex, 0, {}, 0, 0};
            SqlValue id = idIn(type, type.encode(*object));
            if (object->m_rowID == 0) {
                // Its insert is on its way: the removal follows it by the record's `id`.
                const auto it = std::find_if(m_inserts.begin(), m_inserts.end(),
                                             [&](const Insert& i) { return i.object == object; });
                if (it != m_inserts.end()) {
                    // The `id` as last handed over, since the journal knows nothing of a later
                    // edit. The removal takes over the insert's sequence and position, with which
                    // addPending() asks for its row, and the insert leaves the list.
                    id = idIn(type, it->values);
                    removal.insertSequence = it->sequence;
                    removal.insertPosition = it->position;
                    m_inserts.erase(it);
                }
            } else if (auto registered = m_context.m_registered.find(&type);
                       registered != m_context.m_registered.end()) {
                // Here too the `id` last handed over, or the store's when nothing is on its way.
                if (auto entry = registered->second.find(object->m_rowID); entry != registered->second.end())
                    id = idIn(type, entry->second.journaled.empty() ? entry->second.snapshot : entry->second.journaled);
            }
            removals.push_back(std::move(removal));
            push(UserWrite{UserWrite::Kind::remove, &type, id, object->m_rowID, {}, {}, {}, false}, object);
        }
        for (const auto& [type, rows] : m_context.m_deletedRows) {
            if (container.storeIndex(*type) != storeIndex)
                continue;
            // One write for all the rows of the type. There is no object to follow, so the removal
            // carries the row numbers.
            removals.push_back({nullptr, type, storeIndex, 0, rows, 0, 0});
            push(UserWrite{UserWrite::Kind::removeRows, type, {}, 0, {}, {}, rows, false}, nullptr);
        }
    }
    // Inserts on their way changed since they were handed: by their `id`, their row unknown yet.
    for (Insert& insert : m_inserts) {
        if (insert.storeIndex != storeIndex || insert.object->isDeleted() || (only && insert.object.get() != only))
            continue;
        const RecordType& type = insert.object->modelType();
        std::vector<SqlValue> now = type.encode(*insert.object);
        if (now == insert.values)
            continue;
        UserWrite write{UserWrite::Kind::update, &type, idIn(type, insert.values), 0, {}, {}, {}, false};
        changedColumns(type, insert.values, now, write.columns, write.values);
        // The next save compares with these: once "ab" is handed over, typing "abc" sends the
        // change from "ab", not from what the insert held.
        insert.values = std::move(now);
        push(std::move(write), insert.object);
    }
    // Stored records changed since their last save.
    auto update = [&](const RecordType& type, qint64 row, ModelContext::Entry& entry) {
        // With no object alive there is no edit to send, and a deleted one is not updated.
        std::shared_ptr<PersistentModel> object = m_context.live(entry);
        if (!object || object->m_deleted)
            return;
        std::vector<SqlValue> now = type.encode(*object);
        // What was last handed over, if the store does not have it yet. Compared with `snapshot`
        // instead, a change on its way would be sent again by the next save.
        const std::vector<SqlValue>& before = entry.journaled.empty() ? entry.snapshot : entry.journaled;
        if (now == before)
            return;
        UserWrite write{UserWrite::Kind::update, &type, idIn(type, before), row, {}, {}, {}, false};
        changedColumns(type, before, now, write.columns, write.values);
        // The long texts the store's file holds: the journal's file writes the change from there.
        for (const size_t column : write.columns) {
            const auto* text = column < entry.storedRow.size() && !isExternalColumn(type, column)
                ? std::get_if<QString>(&entry.storedRow[column])
                : nullptr;
            if (text && text->size() >= UserWriteSplices::longText)
                stored.push_back({write.textKey(column), write.recordOf(), column, *text});
        }
        // Comes after the uses of `before`, which can refer to this very vector: the `id` and the
        // changed columns are read from it.
        entry.journaled = std::move(now);
        push(std::move(write), std::move(object));
    };
    if (only) {
        const RecordType& type = only->modelType();
        auto registered = m_context.m_registered.find(&type);
        if (container.storeIndex(type) == storeIndex && registered != m_context.m_registered.end())
            if (auto entry = registered->second.find(only->m_rowID);
                entry != registered->second.end() && entry->second.raw == only)
                update(type, entry->first, entry->second);
        return;
    }
    for (const RecordType* type : container.configuration(storeIndex).types) {
        auto registered = m_context.m_registered.find(type);
        if (registered == m_context.m_registered.end())
            continue;
        for (auto& [row, entry] : registered->second)
            update(*type, row, entry);
    }
}

// Returns `held` when something was handed to the journal, and `written` when there was nothing to
// hand over. It does not wait for the store; written() does.
Expected<SaveOutcome, StoreError> JournaledSaves::save(const PersistentModel* only)
{
    ModelContainer& container = m_context.m_container;
    // One record, when it is on its way to the store or stored; else the whole context.
    if (only && only->m_context == &m_context && only->m_rowID == 0 && !isInsertOnItsWay(*only))
        only = nullptr;
    if (!only) {
        // Checked before the first submit(): an error found later would leave some stores' changes
        // handed over and others' not.
        for (const auto& object : m_context.m_inserted) {
            if (container.storeIndex(object->modelType()) < 0)
                return unexpected(StoreError{StoreError::Code::unknownRecordType, 0, object->modelType().name()});
        }
        m_context.pruneExpired();
    }
    QStringList types;
    // Stores number their entries separately, so a save that touches two of them makes two
    // flights.
    for (size_t i = 0; i < container.configurations().size(); ++i) {
        std::vector<UserWrite> writes;
        std::vector<StoredText> stored;
        Flight flight{int(i), 0, {}, {}, 0};
        std::vector<Insert> inserts;
        std::vector<Removal> removals;
        collect(int(i), only, writes, stored, flight, inserts, removals);
        if (writes.empty())
            continue;
        flight.sequence = m_journal.submit(int(i), std::move(writes), std::move(stored));
        flight.carriesFrom = flight.sequence;
        // Done before the flight joins m_flights, so that foldInto() finds earlier ones only.
        foldInto(flight);
        for (Insert& insert : inserts) {
            insert.sequence = flight.sequence;
            m_inserts.push_back(std::move(insert));
        }
        for (Removal& removal : removals) {
            removal.sequence = flight.sequence;
            m_removals.push_back(std::move(removal));
        }
        for (const QString& type : flight.types)
            if (!types.contains(type))
                types << type;
        m_flights.push_back(std::move(flight));
    }
    if (!only) {
        // These are followed in m_inserts and m_removals now; left here, the next save would hand
        // them over again.
        m_context.m_inserted.clear();
        m_context.m_deleted.clear();
        m_context.m_deletedRows.clear();
    }
    // Objects kept only for their changes go now; those whose changes are not in the store's
    // file yet are kept again.
    {
        // Moved out first: the objects are released at the closing brace, when m_kept is already
        // empty and can take those that are kept again.
        auto kept = std::move(m_context.m_kept);
        m_context.m_kept.clear();
    }
    if (types.isEmpty())
        return SaveOutcome::written;
    types.sort();
    // What the user types the screens show already: they hear of it once it is written.
    if (!only)
        container.announceHeldChange(types);
    return SaveOutcome::held;
}

// Gives the new updates what earlier updates of the same records, still on their way, would bring,
// since the journal may report just the later entry. Earlier title "a" and text "x", followed by
// text "xy", leave the new write with text "xy" and title "a": the newer value wins, and columns
// it lacks are added.
void JournaledSaves::foldInto(Flight& flight)
{
    for (FlightWrite& write : flight.writes) {
        if (write.kind != UserWrite::Kind::update || !write.object)
            continue;
        // The last earlier write of the record on its way, when it is an update.
        FlightWrite* earlier = nullptr;
        // From the newest back, stopping at the first write of the record not folded yet. If that
        // is an insert, nothing is folded: its own report must still give the record its row.
        for (auto f = m_flights.rbegin(); f != m_flights.rend() && !earlier; ++f) {
            if (f->storeIndex != flight.storeIndex)
                continue;
            for (auto w = f->writes.rbegin(); w != f->writes.rend(); ++w)
                if (w->object == write.object && !w->folded) {
                    earlier = &*w;
                    break;
                }
        }
        if (!earlier || earlier->kind != UserWrite::Kind::update)
            continue;
        for (size_t i = 0; i < earlier->columns.size(); ++i) {
            if (std::find(write.columns.begin(), write.columns.end(), earlier->columns[i]) != write.columns.end())
                continue;
            write.columns.push_back(earlier->columns[i]);
            write.values.push_back(earlier->values[i]);
        }
        // Emptied but left in its flight, so that the positions of the writes around it hold.
        earlier->folded = true;
        earlier->columns = {};
        earlier->values = {};
    }
    // A save folded whole goes: this one stands for it.
    std::erase_if(m_flights, [&](const Flight& f) {
        const bool whole = f.storeIndex == flight.storeIndex
            && std::all_of(f.writes.begin(), f.writes.end(), [](const FlightWrite& w) { return w.folded; });
        // With flight 4 folded whole into 6, `carriesFrom` becomes 4, and whoever awaits 4 finds
        // it within the span 4 to 6. The minimum also keeps the spans of flights folded before.
        if (whole)
            flight.carriesFrom = std::min(flight.carriesFrom, f.carriesFrom);
        return whole;
    });
}

QCoro::Task<Expected<void, StoreError>> JournaledSaves::written()
{
    // The saves on their way at the time of the call. Those handed over later are not awaited,
    // unless they carry one of these.
    std::vector<std::pair<int, qint64>> awaited;
    for (const Flight& flight : m_flights)
        awaited.emplace_back(flight.storeIndex, flight.sequence);
    // A refusal from before the call does not count. One that comes during the wait ends it with
    // an error, though the flights remain on their way.
    m_refused.reset();
    if (!awaited.empty())
        m_journal.hasten();
    for (;;) {
        // A save folded into a later one is written with it.
        const bool waiting = std::any_of(m_flights.begin(), m_flights.end(), [&](const Flight& flight) {
            return std::any_of(awaited.begin(), awaited.end(), [&](const std::pair<int, qint64>& save) {
                return save.first == flight.storeIndex && save.second >= flight.carriesFrom
                    && save.second <= flight.sequence;
            });
        });
        if (!waiting)
            co_return Expected<void, StoreError>();
        if (m_refused) {
            const StoreError refused = *m_refused;
            co_return unexpected(refused);
        }
        QFuture<void> progress = m_journal.nextProgress();
        co_await progress;
        // The journal has gone and its promise with it. From here on just local values are used.
        if (progress.isCanceled()) {
            const StoreError closed{StoreError::Code::saveFailed, 0,
                                    QStringLiteral("the journal of the user's writes has closed")};
            co_return unexpected(closed);
        }
    }
}

void JournaledSaves::adopt(int storeIndex, const UserWriteReplay::Applied& applied)
{
    QStringList types, shown;
    // One stamp for all the rows of this report, kept in their `writtenAt`.
    m_written = ++m_context.m_writes;
    qint64 through = 0;
    for (const UserWriteReplay::EntryOutcome& entry : applied.entries) {
        through = std::max(through, entry.sequence);
        // An entry without a flight here, such as one folded whole into a later save, is passed
        // over but still counts in `through`.
        const auto flight = std::find_if(m_flights.begin(), m_flights.end(), [&](const Flight& f) {
            return f.storeIndex == storeIndex && f.sequence == entry.sequence;
        });
        if (flight == m_flights.end())
            continue;
        // A write beyond the reported outcomes gets a default-built one. adoptWrite() returns
        // false for a removal by rows, whose object is null, so the type's name is not asked of
        // it.
        for (size_t p = 0; p < flight->writes.size(); ++p) {
            // The screens show what the user typed: they hear only of a record the store
            // deleted, kept in another version or brought back.
            if (adoptWrite(*flight, p, p < entry.writes.size() ? entry.writes[p] : UserWriteReplay::WriteOutcome{})
                && !shown.contains(flight->writes[p].object->modelType().name()))
                shown << flight->writes[p].object->modelType().name();
        }
        for (const QString& type : flight->types)
            if (!types.contains(type))
                types << type;
        m_flights.erase(flight);
    }
    // The journal reports its entries in order: one before the last reported and not reported
    // went into a later one, and is written with it.
    std::erase_if(m_flights, [&](const Flight& f) { return f.storeIndex == storeIndex && f.sequence < through; });
    if (types.isEmpty())
        return;
    // The store has taken writes again, so an earlier refusal no longer stands.
    m_refused.reset();
    types.sort();
    m_context.m_container.announceWritten(types);
    if (!shown.isEmpty()) {
        shown.sort();
        m_context.m_container.announceHeldChange(shown);
    }
}

// Takes one written change into the context's registered rows. Returns true when the screens must
// hear of it, because the store ended up with something other than what they show.
bool JournaledSaves::adoptWrite(const Flight& flight, size_t position, const UserWriteReplay::WriteOutcome& outcome)
{
    const FlightWrite& write = flight.writes[position];
    // Taken in with the later write it went into.
    if (write.folded)
        return false;
    // Settled before `write.object` is used below: these rows have no object.
    if (write.kind == UserWrite::Kind::removeRows) {
        auto ofThisSave = [&](const Removal& r) { return !r.object && r.sequence == flight.sequence; };
        for (const Removal& removal : m_removals)
            if (ofThisSave(removal))
                for (const qint64 row : removal.rows)
                    m_context.noteRemoved(*removal.type, row);
        std::erase_if(m_removals, ofThisSave);
        return false;
    }
    PersistentModel& object = *write.object;
    const RecordType& type = object.modelType();
    auto& entries = m_context.m_registered[&type];
    switch (write.kind) {
    case UserWrite::Kind::insert: {
        // The row comes with this outcome, so the journal's early note of it is no longer needed.
        m_journal.forgetCommittedRow(flight.storeIndex, flight.sequence, position);
        const auto insert =
            std::find_if(m_inserts.begin(), m_inserts.end(), [&](const Insert& i) { return i.object == write.object; });
        if (object.m_deleted) {
            // Removed since: its removal, on its way too, now knows its row.
            for (Removal& removal : m_removals)
                if (removal.object == write.object && outcome.rowID > 0)
                    removal.rows = {outcome.rowID};
            break;
        }
        if (outcome.rowID <= 0) {
            debugLog(
                QStringLiteral("STORE %1 : rangée d'un enregistrement introuvable après son écriture").arg(type.name()),
                QStringLiteral("FLOW"));
            break;
        }
        object.m_rowID = outcome.rowID;
        object.m_storePath = m_context.m_container.configuration(flight.storeIndex).filePath;
        ModelContext::Entry entry;
        entry.object = write.object;
        entry.raw = &object;
        // What this insert wrote, not what the object holds now. Edits handed over since go in
        // `journaled`: with a record inserted as "a" and edited to "ab", the next save compares
        // with "ab" while the store is known to have "a".
        entry.snapshot = write.values;
        entry.storedRow = outcome.storedRow.empty() ? write.values : outcome.storedRow;
        entry.writtenAt = m_written;
        if (insert != m_inserts.end() && insert->values != entry.snapshot)
            entry.journaled = insert->values;
        entries.insert_or_assign(outcome.rowID, std::move(entry));
        if (insert != m_inserts.end())
            m_inserts.erase(insert);
        break;
    }
    case UserWrite::Kind::update: {
        bool revived = false;
        auto entry = entries.find(object.m_rowID);
        // The row may be registered to another object, whose entry must then stay as it is.
        const bool registered = entry != entries.end() && entry->second.raw == &object;
        if (!outcome.found) {
            // Deleted meanwhile (here, by a sync, on another computer) after this edit: it stays so.
            object.m_deleted = true;
            // Cut off from the context, since there is no stored row left to save to. A record
            // still listed among the inserts leaves that list as well.
            object.m_context = nullptr;
            if (registered)
                entries.erase(entry);
            m_context.noteRemoved(type, object.m_rowID);
            std::erase_if(m_inserts, [&](const Insert& i) { return i.object == write.object; });
            return true;
        }
        if (!registered)
            break;
        if (outcome.older)
            return takeStoredVersion(flight, write, entry->second, outcome);
        // Say from row 12 to row 57: 12 must be noted as removed before m_rowID changes, then the
        // entry moves to key 57 and takes the written values below like an ordinary update.
        if (outcome.rowID > 0 && outcome.rowID != object.m_rowID) {
            // Deleted before this edit, and brought back: the record has a new row.
            ModelContext::Entry moved = std::move(entry->second);
            entries.erase(entry);
            m_context.noteRemoved(type, object.m_rowID);
            object.m_rowID = outcome.rowID;
            entry = entries.insert_or_assign(outcome.rowID, std::move(moved)).first;
            revived = true;
        }
        ModelContext::Entry& stored = entry->second;
        // Column by column, since the write may carry just some of them; the others keep what the
        // store had. For an external column, `storedRow` takes what the outcome says the row
        // holds, not the value written.
        for (size_t i = 0; i < write.columns.size(); ++i) {
            const size_t column = write.columns[i];
            if (column >= stored.snapshot.size() || column >= stored.storedRow.size())
                continue;
            stored.snapshot[column] = write.values[i];
            if (!isExternalColumn(type, column))
                stored.storedRow[column] = write.values[i];
            else if (column < outcome.storedRow.size())
                stored.storedRow[column] = outcome.storedRow[column];
        }
        stored.writtenAt = m_written;
        // The store has caught up with the last values handed over, so `snapshot` is enough to
        // compare with. With "ab" written and "abc" on its way, `journaled` stays until "abc" is
        // reported.
        if (!stored.journaled.empty() && stored.journaled == stored.snapshot)
            stored.journaled.clear();
        return revived;
    }
    case UserWrite::Kind::remove: {
        std::erase_if(m_removals, [&](const Removal& r) { return r.object == write.object; });
        if (const auto entry = entries.find(object.m_rowID); entry != entries.end() && entry->second.raw == &object)
            entries.erase(entry);
        object.m_context = nullptr;
        // Another computer's version edited after the deletion stays in the store: the screens
        // hear of it, and read it as a record of its own.
        if (outcome.older)
            return true;
        // The outcome's row comes first: a record deleted while its insert was on its way still
        // has row 0 in the object.
        m_context.noteRemoved(type, outcome.rowID > 0 ? outcome.rowID : object.m_rowID);
        break;
    }
    // Handled before the switch, and listed so that the switch names this kind too.
    case UserWrite::Kind::removeRows:
        break;
    }
    return false;
}

// The store kept another version than this edit. What the context compares with moves to that
// version, but the object itself is overwritten only if nothing was typed since. Returns whether
// it was.
bool JournaledSaves::takeStoredVersion(const Flight& flight, const FlightWrite& write, ModelContext::Entry& stored,
                                       const UserWriteReplay::WriteOutcome& outcome)
{
    PersistentModel& object = *write.object;
    const RecordType& type = object.modelType();
    // A row without a value for each column of the type is not taken, and nothing changes.
    if (outcome.storedRow.size() != type.columns().size())
        return false;
    stored.snapshot = outcome.storedRow;
    stored.storedRow = outcome.storedRow;
    stored.writtenAt = m_written;
    // Keys typed since, on their way or not handed yet, are weighed in their turn; else the
    // record shows the version the store kept.
    const bool later = std::any_of(m_flights.begin(), m_flights.end(), [&](const Flight& f) {
        return f.storeIndex == flight.storeIndex && f.sequence > flight.sequence
            && std::any_of(f.writes.begin(), f.writes.end(),
                           [&](const FlightWrite& w) { return w.object == write.object; });
    });
    // `journaled` is what was last handed over, so a difference from it means keys not handed yet,
    // which decode() would wipe out.
    const std::vector<SqlValue> now = type.encode(object);
    if (later || (!stored.journaled.empty() && now != stored.journaled))
        return false;
    // With this cleared, the next save compares the object with the version just taken instead of
    // the edit the store set aside.
    stored.journaled.clear();
    type.decode(object, outcome.storedRow);
    return true;
}

} // namespace tirn
