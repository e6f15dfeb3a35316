#pragma once

#include <qcoro/qcorotask.h>

namespace tirn {

// Whether another computer of the user has already moved the account to the iCloud-backed
// store. Its signs are in the sync folder's "Documents": the move marker, or the whole-data
// file gone from a computer whose document sync had already run.
namespace CloudMigrator {

enum class AdoptionDecision { alreadyMigrated, noSignal, adopt };

struct MarkerState {
    // The marker or its placeholder is there.
    bool markerPresent = false;
    // Neither "tirn-data.json" nor its placeholder is there (also without a sync folder).
    bool dataFileMissing = true;
};

// The two file checks. Any thread; disk.
MarkerState markerState();
// `markerState` on a worker, awaited.
QCoro::Task<MarkerState> probeMarkers();
// Whether the signs say another computer moved, given this computer's document-sync
// version ("murmelbrook.sync.version"; 0 when it never synced).
bool hasAdoptionSign(const MarkerState& state, qint64 syncVersion);
// The document sync's version counter of this installation; 0 when absent.
qint64 documentSyncVersion();

// Nothing is probed on a computer that has moved. On `adopt` "murmelbrook.cloudkit.adoptPending"
// is set, once. Never fails. Main thread; the files are read on a worker.
QCoro::Task<AdoptionDecision> adoptionDecision();

} // namespace CloudMigrator

} // namespace tirn
