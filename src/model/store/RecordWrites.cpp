/*
 * Judges from a record's own context whether changes still wait there, and otherwise hangs a
 * callback on the container's didSave signal, testing the record again after each save until it
 * passes.
 */
#include "model/store/RecordWrites.h"

#include "model/PersistentModel.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QPointer>

namespace tirn {

bool RecordWrites::written(const PersistentModel& record)
{
    if (record.isDeleted())
        return true;
    const ModelContext* context = record.modelContext();
    if (!context || record.persistentModelID().isTemporary())
        return false;
    // No value at all counts as unwritten, just as a list with columns in it does; only an empty
    // list passes.
    const std::optional<std::vector<size_t>> unsaved = context->unsavedColumns(record);
    return unsaved && unsaved->empty();
}

void RecordWrites::whenWritten(ModelContainer& container, std::shared_ptr<PersistentModel> record, QObject* receiver,
                               std::function<void()> then)
{
    if (written(*record)) {
        then();
        return;
    }
    // Goes with the container: a run that ends first leaves what waits for the record as it is.
    auto* watch = new QObject(&container);
    const QPointer<QObject> target(receiver);
    QObject::connect(&container, &ModelContainer::didSave, watch,
                     [watch, target, record = std::move(record), then = std::move(then)] {
                         // With the receiver gone the record is no longer tested: the next save
                         // merely takes the watch down, which also releases the record it holds.
                         if (target && !written(*record))
                             return;
                         // Once only, whatever other saves this one's events bring.
                         const std::function<void()> run = target ? then : std::function<void()>();
                         // deleteLater acts only back in the event loop, so the connection is cut
                         // first.
                         QObject::disconnect(watch->parent(), nullptr, watch, nullptr);
                         watch->deleteLater();
                         if (run)
                             run();
                     });
}

} // namespace tirn
