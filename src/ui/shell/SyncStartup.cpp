#include "ui/shell/SyncStartup.h"

#include "backup/CloudMigratorAdoption.h"
#include "backup/CloudMigratorController.h"
#include "backup/CloudMigratorDrain.h"
#include "backup/CloudMigratorPendingSend.h"
#include "backup/DocumentSync.h"
#include "backup/SecretsBackupService.h"
#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/NotificationCenter.h"
#include "core/KeychainManager.h"
#include "core/SharedDefaults.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "speech/local/LocalModelAutoDownloader.h"
#include "stats/DatabaseMaintenance.h"
#include "stats/DuplicateStatPurge.h"
#include "sync/CloudMigrator.h"
#include "sync/DuplicateMerge.h"
#include "sync/SyncFolderDocuments.h"
#include "ui/shell/TirnApp.h"

#include <QApplication>

namespace tirn {

namespace {

const QString syncStartTag = QStringLiteral("APP");

bool migratedFlag()
{
    return SharedDefaults::boolean(SharedDefaultsKey::cloudKitMigrated).value_or(false);
}

// The modes are read from the store of whichever run is alive when the download reads them.
std::vector<std::shared_ptr<TranscriptionMode>> modesOfTheRun()
{
    std::vector<std::shared_ptr<TranscriptionMode>> found;
    if (TirnApp* app = TirnApp::instance())
        if (auto fetched = app->mainContext().fetch<TranscriptionMode>())
            found = std::move(*fetched);
    return found;
}

// The move runs on the run's older store, which the run keeps until it ends.
QCoro::Task<> adoptSyncedStore(ModelContainer* container)
{
    const CloudMigrator::AdoptionDecision decision = co_await CloudMigrator::adoptionDecision();
    if (decision != CloudMigrator::AdoptionDecision::adopt)
        co_return;
    const auto moved = co_await CloudMigrator::migrate(*container);
    if (!moved) {
        debugLog(QStringLiteral("APP adoption du magasin synchronisé remise à plus tard : ")
                     + moved.error().logDescription(),
                 syncStartTag);
        co_return;
    }
    debugLog(QStringLiteral("APP adoption du magasin synchronisé terminée — synchro continue au prochain lancement"),
             syncStartTag);
    NotificationCenter::instance().post(NotificationCenter::cloudMigrationFinished);
}

} // namespace

bool SyncStartup::syncOn()
{
    return SharedDefaults::boolean(SharedDefaultsKey::iCloudSyncEnabled).value_or(true);
}

// The document sync and its key-backup service live as long as the process, like the store
// they work on: a pass still under way when a run ends finds them whole.
void SyncStartup::wireDocumentSync(ModelContext& context)
{
    static SecretsBackupService* backup = nullptr;
    if (!backup) {
        backup = new SecretsBackupService(KeychainManager::shared());
        DocumentSync::Hooks hooks;
        hooks.purge = [](ModelContext& store) { return DuplicateStatPurge::runSingleFlight(store); };
        // Modes that came in may need their on-device models.
        hooks.remoteApplied = [](ModelContext&) {
            launchDetached(qApp, [] { return LocalModelAutoDownloader::shared().run(modesOfTheRun); });
        };
        auto* sync = new DocumentSync(SyncFolderDocuments::shared(), backup, std::move(hooks));
        sync->install();
    }
    backup->configure(&context);
    SyncFolderDocuments::shared().setContext(&context);
    // The older store's deletions are dated by what its road learnt from the first one on.
    DocumentSync::lendLearntClock(context);
}

QCoro::Task<> SyncStartup::syncThenDownloadModels()
{
    co_await SyncFolderDocuments::shared().syncNow();
    LocalModelAutoDownloader::ModeSource modes = modesOfTheRun;
    co_await LocalModelAutoDownloader::shared().run(modes);
}

// The drain holds the store like the other passes; the duplicate merge that follows takes
// its own turn.
QCoro::Task<> SyncStartup::drainThenMerge(ModelContext& context)
{
    StorePassLock::Hold turn = co_await context.container().passLock().acquire();
    co_await CloudMigrator::drainLegacyStore(context);
    turn.release();
    co_await DuplicateMerge::mergeDuplicates(context);
}

void SyncStartup::adoptIfNeeded(ModelContainer* container, QObject* owner)
{
    // Another device's move can only be adopted by a run on the older store, and takes
    // effect at the next launch.
    if (migratedFlag() || CloudMigrator::isMigrating() || CloudMigratorPendingSend::isPending()
        || DatabaseMaintenance::needsFullMaintenance())
        return;
    launchDetached(owner, [container] { return adoptSyncedStore(container); });
}

} // namespace tirn
