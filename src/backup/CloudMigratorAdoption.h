#pragma once

#include <qcoro/qcorotask.h>

namespace tirn {

// Whether another computer of the user has already moved the account to the synced
// store. The one sign is the move marker that computer wrote in the sync folder's "Documents"
// once it had moved: a whole-data file gone from there is no sign, since a sync tool, a user
// or a full disk can remove it from a folder that no computer moved from.
namespace CloudMigrator {

enum class AdoptionDecision { alreadyMigrated, noSignal, adopt };

struct MarkerState {
    // The marker or its placeholder is there.
    bool markerPresent = false;
};

// The file check. Any thread; disk.
MarkerState markerState();
// `markerState` on a worker, awaited.
QCoro::Task<MarkerState> probeMarkers();
// Whether the signs say another computer moved.
bool hasAdoptionSign(const MarkerState& state);

// Nothing is probed on a computer that has moved. On `adopt` "murmelbrook.cloudkit.adoptPending"
// is set, once. Never fails. Main thread; the files are read on a worker.
QCoro::Task<AdoptionDecision> adoptionDecision();

} // namespace CloudMigrator

} // namespace tirn
