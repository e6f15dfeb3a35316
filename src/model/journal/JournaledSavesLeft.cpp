// What the journals of ended runs left, shown by a context as its own saves on their way (kept
// apart from JournaledSaves.cpp for its length).
#include "model/PersistentModel.h"
#include "model/RecordType.h"
#include "model/journal/JournaledSaves.h"
#include "model/journal/UserWriteJournal.h"
#include "model/journal/UserWriteReplay.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <algorithm>

namespace tirn {

namespace {

// Values are indexed by column number; a type without an `id` column, or a list too short to reach
// it, gives a default `SqlValue`.
SqlValue recordIDIn(const RecordType& type, const std::vector<SqlValue>& values)
{
    const int column = type.columnIndex(QStringLiteral("id"));
    return column >= 0 && size_t(column) < values.size() ? values[size_t(column)] : SqlValue();
}

// `object` with the values `write` writes.
void takeValues(PersistentModel& object, const UserWrite& write)
{
    const RecordType& type = *write.type;
    // Encoding the whole object first keeps the columns the write leaves alone: when it writes
    // column 2 of 5, the other four are decoded back with the values they had.
    std::vector<SqlValue> values = type.encode(object);
    for (size_t i = 0; i < write.columns.size(); ++i)
        if (write.columns[i] < values.size())
            values[write.columns[i]] = write.values[i];
    type.decode(object, values);
}

} // namespace

void JournaledSaves::showLeftWrites()
{
    // Writes are shown in the order the journal gives them, since an update or a removal is
    // matched against the inserts that earlier writes put into `m_inserts`.
    const size_t stores = m_context.m_container.configurations().size();
    for (size_t i = 0; i < stores; ++i) {
        for (const UserWriteEntry& entry : m_journal.leftWrites(int(i))) {
            Flight flight{int(i), entry.sequence, {}, {}, entry.sequence};
            for (size_t p = 0; p < entry.writes.size(); ++p) {
                // Pushed even when nothing is shown, so that an index in `flight.writes` stays the
                // write's position in its entry: with write 1 folded, write 2 is still at index 2.
                flight.writes.push_back(showLeftWrite(int(i), entry, p));
                const UserWrite& write = entry.writes[p];
                if (write.type && !write.folded && !flight.types.contains(write.type->name()))
                    flight.types << write.type->name();
            }
            m_flights.push_back(std::move(flight));
        }
    }
}

JournaledSaves::FlightWrite JournaledSaves::showLeftWrite(int storeIndex, const UserWriteEntry& entry, size_t position)
{
    const UserWrite& write = entry.writes[position];
    // Nothing of it to take in when it is reported: a later write carries it, or nothing shows it.
    FlightWrite none{write.kind, nullptr, {}, {}, true};
    if (write.folded || !write.type)
        return none;
    const RecordType& type = *write.type;
    switch (write.kind) {
    case UserWrite::Kind::insert: {
        std::shared_ptr<PersistentModel> object(type.makeEmpty().release());
        takeValues(*object, write);
        object->m_context = &m_context;
        // Encoded after the values are taken, so the values last handed also cover the columns
        // that the write does not name and `makeEmpty` filled.
        m_inserts.push_back({object, storeIndex, entry.sequence, position, type.encode(*object)});
        return {write.kind, std::move(object), write.columns, write.values, false};
    }
    case UserWrite::Kind::update: {
        std::shared_ptr<PersistentModel> object = leftObject(storeIndex, write);
        if (!object)
            return none;
        takeValues(*object, write);
        const auto insert =
            std::find_if(m_inserts.begin(), m_inserts.end(), [&](const Insert& i) { return i.object == object; });
        if (insert != m_inserts.end()) {
            // The handed values move along with the object; left behind, they would make this
            // journaled update look like a change made since, and `rollBackInserts` would undo it.
            insert->values = type.encode(*object);
        } else {
            // As handed to the journal: the row is behind until the report.
            auto& entries = m_context.m_registered[&type];
            // The entry is looked up by row number, and must hold this very object before its
            // journaled values are replaced.
            if (auto stored = entries.find(object->m_rowID);
                stored != entries.end() && stored->second.raw == object.get())
                stored->second.journaled = type.encode(*object);
        }
        return {write.kind, std::move(object), write.columns, write.values, false};
    }
    case UserWrite::Kind::remove: {
        std::shared_ptr<PersistentModel> object = leftObject(storeIndex, write);
        if (!object)
            return none;
        // Seen by the writes that follow: `leftObject` passes over deleted objects, so a later
        // update of the same record shows nothing.
        object->m_deleted = true;
        Removal removal{object, &type, storeIndex, entry.sequence, {}, 0, 0};
        const auto insert =
            std::find_if(m_inserts.begin(), m_inserts.end(), [&](const Insert& i) { return i.object == object; });
        if (insert != m_inserts.end()) {
            // The insert's place is copied before the erase invalidates the iterator. For a stored
            // row both fields stay 0.
            removal.insertSequence = insert->sequence;
            removal.insertPosition = insert->position;
            m_inserts.erase(insert);
        }
        m_removals.push_back(std::move(removal));
        return {write.kind, std::move(object), {}, {}, false};
    }
    case UserWrite::Kind::removeRows:
        m_removals.push_back({nullptr, &type, storeIndex, entry.sequence, write.rows, 0, 0});
        return {write.kind, nullptr, {}, {}, false};
    }
    return none;
}

std::shared_ptr<PersistentModel> JournaledSaves::leftObject(int storeIndex, const UserWrite& write)
{
    const RecordType& type = *write.type;
    // Inserts are searched first because the store's file may not have their rows yet.
    for (const Insert& insert : m_inserts)
        if (insert.storeIndex == storeIndex && &insert.object->modelType() == &type && !insert.object->m_deleted
            && recordIDIn(type, insert.values) == write.recordID)
            return insert.object;
    // Read as the open reads the records, before anything shows them.
    const auto row = UserWriteReplay::locate(m_context.m_container.database(storeIndex), write);
    // Without a row the result is null, and `showLeftWrite` then records a write with nothing to
    // take in.
    if (!row || *row <= 0)
        return nullptr;
    auto found = m_context.fetchRows(type, {*row});
    // A failed fetch, an empty one and an object that an earlier left write deleted all count as
    // no record.
    return found && !found->empty() && !found->front()->m_deleted ? found->front() : nullptr;
}

} // namespace tirn
