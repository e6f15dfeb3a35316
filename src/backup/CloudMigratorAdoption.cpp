/*
 * Finds out whether this computer should join a move that another one has made: a stored flag
 * saying it has moved itself ends the question without a look at the folder, otherwise one file
 * probe runs on the worker pool and its plain result comes back to the awaiting coroutine to be
 * judged.
 */
#include "backup/CloudMigratorAdoption.h"

#include "base/WorkerPool.h"
#include "core/SharedDefaults.h"
#include "sync/SyncFolderDocuments.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace tirn {

CloudMigrator::MarkerState CloudMigrator::markerState()
{
    MarkerState state;
    state.markerPresent = SyncFolderDocuments::fileExists(SyncFolderDocuments::markerFileName);
    return state;
}

QCoro::Task<CloudMigrator::MarkerState> CloudMigrator::probeMarkers()
{
    QFuture<MarkerState> probe = QtConcurrent::run(&workerPool(), [] { return markerState(); });
    const MarkerState state = co_await probe;
    co_return state;
}

bool CloudMigrator::hasAdoptionSign(const MarkerState& state)
{
    return state.markerPresent;
}

QCoro::Task<CloudMigrator::AdoptionDecision> CloudMigrator::adoptionDecision()
{
    if (SharedDefaults::boolean(SharedDefaultsKey::cloudKitMigrated).value_or(false))
        co_return AdoptionDecision::alreadyMigrated;
    const MarkerState state = co_await probeMarkers();
    if (!hasAdoptionSign(state))
        co_return AdoptionDecision::noSignal;
    // Left alone when already set, so repeated calls do not write it again.
    if (!SharedDefaults::boolean(SharedDefaultsKey::cloudKitAdoptPending).value_or(false))
        SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitAdoptPending);
    co_return AdoptionDecision::adopt;
}

} // namespace tirn
