#pragma once

#include <qcoro/qcorotask.h>

class QObject;

namespace tirn {

class ModelContainer;
class ModelContext;

// What the launch wires of the sync between computers: the document sync with its key
// backup, the adoption of another computer's move into the synced store, and the last drain
// of the older store after a move. Main thread.
struct SyncStartup {
    // Whether the user keeps sync on (the default).
    static bool syncOn();
    // Installs the document sync over `context` (once per process; a later run only hands it
    // its context).
    static void wireDocumentSync(ModelContext& context);
    // A document pass, then the download of the active modes' missing on-device models.
    static QCoro::Task<> syncThenDownloadModels();
    // Merges what the older store gained since the move, then merges the copies that made.
    static QCoro::Task<> drainThenMerge(ModelContext& context);
    // Adopts another computer's move when this run is on the older store and nothing else
    // works on it; the move, owned by `owner`, takes effect at the next launch.
    static void adoptIfNeeded(ModelContainer* container, QObject* owner);
};

} // namespace tirn
