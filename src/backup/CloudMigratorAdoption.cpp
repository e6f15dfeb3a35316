#include "backup/CloudMigratorAdoption.h"

#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "sync/ICloudSync.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace tirn {

CloudMigrator::MarkerState CloudMigrator::markerState()
{
    MarkerState state;
    state.markerPresent = ICloudSync::fileExists(ICloudSync::markerFileName);
    state.dataFileMissing = !ICloudSync::fileExists(ICloudSync::dataFileName);
    return state;
}

QCoro::Task<CloudMigrator::MarkerState> CloudMigrator::probeMarkers()
{
    QFuture<MarkerState> probe = QtConcurrent::run([] { return markerState(); });
    const MarkerState state = co_await probe;
    co_return state;
}

qint64 CloudMigrator::documentSyncVersion()
{
    return SettingsSuite::standard().integer(QStringLiteral("murmelbrook.sync.version")).value_or(0);
}

bool CloudMigrator::hasAdoptionSign(const MarkerState& state, qint64 syncVersion)
{
    return state.markerPresent || (syncVersion >= 1 && state.dataFileMissing);
}

QCoro::Task<CloudMigrator::AdoptionDecision> CloudMigrator::adoptionDecision()
{
    if (SharedDefaults::boolean(SharedDefaultsKey::cloudKitMigrated).value_or(false))
        co_return AdoptionDecision::alreadyMigrated;
    const MarkerState state = co_await probeMarkers();
    // The version is read only when the marker is not there.
    if (!state.markerPresent && !hasAdoptionSign(state, documentSyncVersion()))
        co_return AdoptionDecision::noSignal;
    if (!SharedDefaults::boolean(SharedDefaultsKey::cloudKitAdoptPending).value_or(false))
        SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitAdoptPending);
    co_return AdoptionDecision::adopt;
}

} // namespace tirn
