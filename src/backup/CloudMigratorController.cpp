/*
 * Carries out the move from the older store to the synced one as a chain of coroutines that await
 * worker jobs and poll the shared sync status. Each wait compares a date of that status with a
 * baseline, so a baseline has to be read before the event it should reveal. The steps that
 * announce the move, the marker and the migrated flag, come last, in completeMove; a failure
 * before them leaves the move open to another attempt. A late export is the exception: container
 * and mirror are then handed over and the move ends from there.
 */
#include "backup/CloudMigratorController.h"

#include "backup/CloudMigratorAdoption.h"
#include "backup/CloudMigratorCopy.h"
#include "backup/CloudMigratorPendingSend.h"
#include "backup/CloudMigratorSafetyBackup.h"
#include "backup/CloudMigratorVerify.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "base/WorkerPool.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "model/DictionaryEntry.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "sync/CloudMigrator.h"
#include "sync/CloudMirror.h"
#include "sync/CloudSyncStatus.h"
#include "sync/DuplicateMerge.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QtConcurrent/QtConcurrentRun>

#include <chrono>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace tirn {

namespace {

double migrationWaitScale = 1.0;

CloudMigrator::MirrorFactory& migrationMirrorFactory()
{
    // Built on first use, so setting a factory does not depend on the order in which static
    // objects are initialised.
    static CloudMigrator::MirrorFactory factory;
    return factory;
}

std::unique_ptr<CloudMirror> mirrorFor(ModelContainer& container)
{
    if (const auto& factory = migrationMirrorFactory())
        return factory(container);
    return std::make_unique<CloudMirror>(container, SyncFolder::standard(), SyncFolderDocuments::deviceID());
}

double moveSecondsSince(const QDateTime& start)
{
    // The cast comes before the division, so 250 ms gives 0.25 and not 0.
    return double(start.msecsTo(Clock::now())) / 1000.0;
}

QCoro::Task<> movePollPause()
{
    // Cut to whole milliseconds: 0.5 s gives 500, and a scale under 0.002 gives a pause of 0.
    const auto pause = std::chrono::milliseconds(qint64(CloudMigrator::migrationWaits().poll * 1000.0));
    co_await QCoro::sleepFor(pause);
}

// A date that is set and differs from the baseline (an unset baseline differs from any).
bool movedFromBaseline(const std::optional<QDateTime>& current, const std::optional<QDateTime>& baseline)
{
    return current && (!baseline || *current != *baseline);
}

// Ends every path of a running move, thrown or not.
struct MigratingGuard {
    MigratingGuard() { CloudMigrator::setMigrating(true); }
    ~MigratingGuard() { CloudMigrator::setMigrating(false); }
    MigratingGuard(const MigratingGuard&) = delete;
    MigratingGuard& operator=(const MigratingGuard&) = delete;
};

template <typename T>
bool moveHasAny(ModelContext& context)
{
    const auto count = context.fetchCount<T>();
    return count && *count > 0;
}

void finishMigration(ModelContext& cloud)
{
    // Written before the other two flags are cleared: adoptionDecision looks at this one first, so
    // it answers alreadyMigrated whatever the others still hold.
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);
    SharedDefaults::setBoolean(false, SharedDefaultsKey::cloudKitMigrationStarted);
    SharedDefaults::setBoolean(false, SharedDefaultsKey::cloudKitAdoptPending);
    const SettingsSuite standard = SettingsSuite::standard();
    standard.remove(QStringLiteral("murmelbrook.sync.version"));
    standard.remove(QStringLiteral("murmelbrook.sync.digest"));
    // The widgets and the other processes read the store the next launch opens.
    StatsSnapshot::requestRefresh(cloud.container());
    SharedDefaults::publishPromptPresets(cloud);
}

} // namespace

QString CloudMigrator::migrationErrorText(MigrationError error, qint64 missing)
{
    // Only the verification text uses the missing count; the other cases ignore it.
    switch (error) {
    case MigrationError::verificationFailed:
        return L("La vérification a trouvé ") + QString::number(missing)
            + L(" élément(s) manquant(s) — rien n'a été supprimé, tes données restent intactes. Réessaie.");
    case MigrationError::noICloudAccount:
        return L("Choisis un dossier de synchronisation dans les Réglages pour activer la synchronisation continue, "
                 "puis réessaie.");
    case MigrationError::cloudImportTimeout:
        return L("Impossible de récupérer tes données depuis iCloud pour l'instant. Vérifie ta connexion Internet et "
                 "réessaie.");
    case MigrationError::cloudExportTimeout:
        return L(
            "Impossible d'envoyer tes données vers iCloud pour l'instant. Vérifie ta connexion Internet et réessaie.");
    }
    // Reached only by a value outside the enumeration, such as one cast from an unknown integer.
    return {};
}

Failure CloudMigrator::migrationFailure(MigrationError error, qint64 missing)
{
    // The enumerator travels as the failure's code, cloudImportTimeout as 2 for example, and
    // migrationErrorOf casts it back once the domain matches.
    return Failure::other(migrationErrorDomain, migrationErrorText(error, missing), int(error));
}

std::optional<CloudMigrator::MigrationError> CloudMigrator::migrationErrorOf(const Failure& failure)
{
    const GenericError* generic = failure.genericError();
    // Failures passed on from the backup, the store or the copy carry other domains and give no
    // case here.
    if (!generic || generic->domain != migrationErrorDomain)
        return std::nullopt;
    return MigrationError(generic->code);
}

CloudMigrator::MigrationWaits CloudMigrator::migrationWaits()
{
    MigrationWaits waits;
    const double k = migrationWaitScale;
    // The values follow the field order of MigrationWaits; a field added there needs its place in
    // this list too.
    return {waits.poll * k,        waits.shortImport * k, waits.longImport * k,
            waits.settleQuiet * k, waits.settleMax * k,   waits.exportBudget * k};
}

void CloudMigrator::setMirrorFactory(MirrorFactory factory)
{
    migrationMirrorFactory() = std::move(factory);
}

void CloudMigrator::setMigrationWaitScale(double factor)
{
    // Zero, a negative factor or NaN restores the unscaled waits.
    migrationWaitScale = factor > 0 ? factor : 1.0;
}

QCoro::Task<bool> CloudMigrator::waitForImport(double budget)
{
    const QDateTime start = Clock::now();
    // Read on entry, so an import that ended before the call does not count. With no import so
    // far, the first date to appear is enough.
    const std::optional<QDateTime> baseline = CloudSyncStatus::shared().lastImportAt();
    while (moveSecondsSince(start) < budget) {
        if (movedFromBaseline(CloudSyncStatus::shared().lastImportAt(), baseline))
            co_return true;
        co_await movePollPause();
    }
    co_return false;
}

// Returns once no new import date has shown for `quiet` seconds, or after `maximum` in total. With
// 5 and 45, imports seen at 3 s and 7 s end the wait at about 12 s, while one every 4 s keeps it
// going to about 45 s.
QCoro::Task<> CloudMigrator::waitForSettle(double quiet, double maximum)
{
    const QDateTime start = Clock::now();
    std::optional<QDateTime> lastSeen = CloudSyncStatus::shared().lastImportAt();
    QDateTime lastChange = start;
    while (moveSecondsSince(lastChange) < quiet && moveSecondsSince(start) < maximum) {
        co_await movePollPause();
        const std::optional<QDateTime> current = CloudSyncStatus::shared().lastImportAt();
        if (current != lastSeen) {
            lastSeen = current;
            lastChange = Clock::now();
        }
    }
}

bool CloudMigrator::copyHasGoneOut(const std::optional<QDateTime>& baseline,
                                   const std::function<bool()>& sentEverything)
{
    // The date is compared first, so the predicate is called only while no new export shows; an
    // empty predicate counts as not sent.
    return movedFromBaseline(CloudSyncStatus::shared().lastExportAt(), baseline)
        || (sentEverything && sentEverything());
}

// The baseline and the predicate are taken by value: they live in the coroutine's frame across its
// pauses, where a reference to a caller's temporary could dangle.
QCoro::Task<bool> CloudMigrator::waitForExport(std::optional<QDateTime> baseline, double budget,
                                               std::function<bool()> sentEverything)
{
    const QDateTime start = Clock::now();
    while (moveSecondsSince(start) < budget) {
        if (copyHasGoneOut(baseline, sentEverything))
            co_return true;
        co_await movePollPause();
    }
    co_return false;
}

bool CloudMigrator::cloudStoreHasData(ModelContext& context)
{
    return moveHasAny<Transcription>(context) || moveHasAny<TranscriptionMode>(context) || moveHasAny<Note>(context)
        || moveHasAny<PromptPreset>(context) || moveHasAny<DictionaryEntry>(context)
        || moveHasAny<MonthlyStatsBucket>(context);
}

QCoro::Task<Expected<std::shared_ptr<ModelContainer>, Failure>> CloudMigrator::migrate(ModelContainer& current)
{
    using Result = Expected<std::shared_ptr<ModelContainer>, Failure>;
    // A move whose copy is still going out holds the synced store and its mirror.
    if (isMigrating() || CloudMigratorPendingSend::isPending())
        co_return Result(unexpected(Failure::cancelled()));
    // Set up after the refusals above, or the guard of a refused call would clear the flag of the
    // move that is running. No co_await lies between the check and this line, so two calls on the
    // main thread cannot both pass.
    MigratingGuard running;
    // Stays set on each failure below; finishMigration clears it.
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrationStarted);
    ModelContext& legacy = current.mainContext();
    const MigrationWaits waits = migrationWaits();

    QFuture<SyncFolder::AccountStatus> asking =
        QtConcurrent::run(&workerPool(), [] { return SyncFolder::standard().accountStatus(); });
    const SyncFolder::AccountStatus account = co_await asking;
    if (account != SyncFolder::AccountStatus::available)
        co_return Result(unexpected(migrationFailure(MigrationError::noICloudAccount)));

    const MarkerState markers = co_await probeMarkers();
    // A marker means another computer's data must arrive, which lengthens the import wait and
    // makes its time-out an error.
    const bool longWait = hasAdoptionSign(markers);

    // Taken before the synced store is opened, so a failed backup ends the move with nothing
    // copied.
    const auto backup = co_await makeSafetyBackup(legacy);
    if (!backup) {
        const Failure failure = backup.error();
        co_return Result(unexpected(failure));
    }
    auto opened = ModelStore::makeCloudContainer();
    if (!opened) {
        const Failure failure = opened.error().toFailure();
        co_return Result(unexpected(failure));
    }
    // Declared before the mirror: locals are destroyed in reverse order, so an early return ends
    // the mirror first.
    std::shared_ptr<ModelContainer> container = *opened;
    CloudSyncStatus::shared().start();
    // A run on the older store mirrors nothing: the new store is mirrored while the move runs,
    // and stops (its step under way ended) before the container can go.
    std::unique_ptr<CloudMirror> mirror = mirrorFor(*container);
    mirror->start();
    // Read before the copy because the mirror is already running: rows may be exported during the
    // copy, the merge or the check, and a later baseline would miss that export.
    const std::optional<QDateTime> exportBaseline = CloudSyncStatus::shared().lastExportAt();
    ModelContext& cloud = container->mainContext();

    const double firstBudget = longWait ? waits.longImport : waits.shortImport;
    const bool imported = co_await waitForImport(firstBudget);
    // Changes no later step here; completeMove puts it in the log.
    bool adopted = false;
    // Without a marker a timed-out import is no failure, since this may be the first computer to
    // move. Data found in the store all the same is given time to settle before the copy.
    if (longWait) {
        if (!imported)
            co_return Result(unexpected(migrationFailure(MigrationError::cloudImportTimeout)));
        co_await waitForSettle(waits.settleQuiet, waits.settleMax);
        adopted = true;
    } else if (cloudStoreHasData(cloud)) {
        co_await waitForSettle(waits.settleQuiet, waits.settleMax);
        adopted = true;
    }

    const auto copied = co_await copyStore(legacy, cloud);
    if (!copied) {
        const Failure failure = copied.error();
        co_return Result(unexpected(failure));
    }
    const qint64 copiedCount = *copied;
    // Merged before the check, so that verify judges the store as the merge leaves it.
    co_await DuplicateMerge::mergeDuplicates(cloud);
    const qint64 missing = co_await verify(legacy, cloud);
    if (missing != 0)
        co_return Result(unexpected(migrationFailure(MigrationError::verificationFailed, missing)));
    // An older store with nothing to copy has nothing to wait for and goes straight to the end of
    // the move.
    if (copiedCount > 0) {
        // A plain pointer is enough: the mirror stays owned here until waitForExport has finished
        // with the predicate.
        CloudMirror* const sending = mirror.get();
        std::function<bool()> sentEverything = [sending] { return sending->hasSentEverything(); };
        const bool sent = co_await waitForExport(exportBaseline, waits.exportBudget, std::move(sentEverything));
        if (!sent) {
            // The copy is whole and checked: it keeps going out for the rest of the run, and
            // the move ends once it has, rather than leave this computer cut off from the
            // others (the marker locks its document sync) until a later launch.
            CloudMigratorPendingSend::keep(
                {container, std::move(mirror), exportBaseline, markers.markerPresent, adopted, copiedCount});
            // Returning clears the running flag; from here the pending send is what makes migrate
            // refuse another call.
            co_return Result(unexpected(migrationFailure(MigrationError::cloudExportTimeout)));
        }
    }
    const auto completed = co_await completeMove(cloud, markers.markerPresent, adopted, copiedCount);
    if (!completed) {
        const Failure failure = completed.error();
        co_return Result(unexpected(failure));
    }
    co_return Result(container);
}

QCoro::Task<Expected<void, Failure>> CloudMigrator::completeMove(ModelContext& cloud, bool markerPresent, bool adopted,
                                                                 qint64 copiedCount)
{
    using Result = Expected<void, Failure>;
    // The marker goes before the deletion and the flags: if it cannot be written, the whole-data
    // file stays and this computer is not recorded as moved. The presence passed in was probed at
    // the start of the move.
    if (!markerPresent) {
        const auto marked = co_await SyncFolderDocuments::writeCloudKitMarker();
        if (!marked) {
            const Failure failure = Failure::other(QStringLiteral("ICloudSync"), marked.error().description);
            co_return Result(unexpected(failure));
        }
    }
    co_await SyncFolderDocuments::deleteDataFile();

    finishMigration(cloud);
    debugLog(QStringLiteral("MIGRATION CloudKit terminée (adoption: %1, %2 éléments copiés)")
                 .arg(adopted ? QStringLiteral("true") : QStringLiteral("false"))
                 .arg(copiedCount),
             QStringLiteral("SYNC"));
    co_return Result();
}

} // namespace tirn
