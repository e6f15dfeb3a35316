#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace tirn {

class ModelContainer;
class PersistentModel;

// Whether what a context holds of a record is in the store's files yet, and a wait for that
// moment. A save the container holds during a long pass, or one that failed, leaves the
// record's changes in its context alone, where a crash or a kill loses them: whatever stands
// for the record until then (a recording, a queued dictation's files) stays until they are
// written. Main thread.
class RecordWrites {
public:
    // Nothing of `record` waits in its context: it is in the files with every change made to
    // it, or it was deleted (nothing more of it is to be kept). A record whose context is gone
    // before its changes were known to be written counts as never written.
    static bool written(const PersistentModel& record);
    // Runs `then` once `record` is written: at once when it is, otherwise after the save of a
    // context of `container` that writes it. Never once `receiver` or the container is gone.
    static void whenWritten(ModelContainer& container, std::shared_ptr<PersistentModel> record, QObject* receiver,
                            std::function<void()> then);
};

} // namespace tirn
