#pragma once

#include "base/Expected.h"
#include "base/SqlValue.h"
#include "base/StoreError.h"
#include "model/journal/UserWrite.h"
#include "model/journal/UserWriteReplay.h"
#include "model/store/ModelContext.h"

#include <QMetaObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

class ModelContext;
class PersistentModel;
class RecordType;
class UserWriteJournal;

enum class SaveOutcome;

// A context's saves through its container's journal of the user's writes (`UserWriteJournal`):
// a save hands what changed since the last one to the journal and returns at once; the
// context keeps showing its objects as they are (their rows in the store's file are behind
// until the journal reports them written, and a fetch reads the objects, not the rows), holds
// them until then, and takes each report in: an insert gets its row, the values written become
// those last saved. Main thread.
class JournaledSaves {
public:
    JournaledSaves(ModelContext& context, UserWriteJournal& journal);
    ~JournaledSaves();
    JournaledSaves(const JournaledSaves&) = delete;
    JournaledSaves& operator=(const JournaledSaves&) = delete;

    // Hands the context's changes to the journal, and tells the screens (`didChange`); or only
    // those of `only`, when given and already on its way to the store or stored, which the
    // screens show already (what the user types). `held` when it handed any.
    Expected<SaveOutcome, StoreError> save(const PersistentModel* only);
    // Waits for everything handed so far to be in the store's file; fails with the store's
    // refusal. The context must outlive the wait.
    QCoro::Task<Expected<void, StoreError>> written();

    // Whether `object` is an insert handed to the journal and not yet known written.
    bool isInsertOnItsWay(const PersistentModel& object) const;
    // Whether an insert on its way has changed since it was handed.
    bool insertsChanged() const;
    // Puts the inserts on their way back as they were handed.
    void rollBackInserts();
    // For a fetch of `type`: the rows its writes on their way leave out (deleted, or an insert's
    // row the context does not know yet), and the inserts on their way it adds (`accept`ed).
    void addPending(const RecordType& type, const std::function<bool(const PersistentModel&)>& accept,
                    std::vector<qint64>& excludedRows, std::vector<std::shared_ptr<PersistentModel>>& inserts) const;

private:
    struct Insert {
        std::shared_ptr<PersistentModel> object;
        int storeIndex = 0;
        qint64 sequence = 0;
        size_t position = 0;
        std::vector<SqlValue> values; // as last handed
    };
    struct Removal {
        std::shared_ptr<PersistentModel> object; // none: rows by number
        const RecordType* type = nullptr;
        int storeIndex = 0;
        qint64 sequence = 0;
        std::vector<qint64> rows;
        // A removal of an insert on its way: where the insert went.
        qint64 insertSequence = 0;
        size_t insertPosition = 0;
    };
    struct FlightWrite {
        UserWrite::Kind kind;
        std::shared_ptr<PersistentModel> object;
        std::vector<size_t> columns;
        std::vector<SqlValue> values;
        // Taken into a later save's update of the record: nothing of it is left to take in.
        bool folded = false;
    };
    struct Flight {
        int storeIndex = 0;
        qint64 sequence = 0;
        std::vector<FlightWrite> writes;
        QStringList types;
        // The first save it stands for: earlier ones folded into it whole went.
        qint64 carriesFrom = 0;
    };

    // The writes of the journals of ended runs that the container's journal took over, shown as
    // this context's saves on their way (`UserWriteJournal::leftWrites`): the records they change
    // take their values, those they add come, those they remove go, until the journal reports
    // them written as it reports the context's own.
    void showLeftWrites();
    FlightWrite showLeftWrite(int storeIndex, const UserWriteEntry& entry, size_t position);
    // The object of the record a left write names: an insert on its way, else the stored row.
    std::shared_ptr<PersistentModel> leftObject(int storeIndex, const UserWrite& write);
    // The writes of the store file `storeIndex`, into `writes` and `flight`, and the texts the
    // store's file holds of the long texts they change (`stored`).
    void collect(int storeIndex, const PersistentModel* only, std::vector<UserWrite>& writes,
                 std::vector<StoredText>& stored, Flight& flight, std::vector<Insert>& inserts,
                 std::vector<Removal>& removals);
    // The updates of earlier saves on their way go into `flight`'s of the same records, as the
    // journal folds them: one newest value per record waits, however many keys were typed.
    void foldInto(Flight& flight);
    void adopt(int storeIndex, const UserWriteReplay::Applied& applied);
    // Whether the record changed from what the screens show (deleted, another version, a new row).
    bool adoptWrite(const Flight& flight, size_t position, const UserWriteReplay::WriteOutcome& outcome);
    // The store kept a later version than the write: the record takes it, unless the user
    // changed it since. Whether it took it.
    bool takeStoredVersion(const Flight& flight, const FlightWrite& write, ModelContext::Entry& stored,
                           const UserWriteReplay::WriteOutcome& outcome);

    ModelContext& m_context;
    UserWriteJournal& m_journal;
    std::vector<Insert> m_inserts;
    std::vector<Removal> m_removals;
    std::deque<Flight> m_flights;
    std::vector<QMetaObject::Connection> m_connections;
    std::optional<StoreError> m_refused;
    quint64 m_written = 0; // the context's count of writes taken in, for the report in hand
};

} // namespace tirn
