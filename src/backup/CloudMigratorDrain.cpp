/*
 * Merges what is left in the older store into the synced one, compares the two, then decides
 * whether the older files may go. Two stored flags gate the run: the move must have happened and
 * the drain must not have. Disk checks and removals run on the worker pool while the coroutine
 * waits, so `target` must outlive the whole task. Failures end in a log line and are not passed to
 * the caller.
 */
#include "backup/CloudMigratorDrain.h"

#include "backup/CloudMigratorController.h"
#include "backup/CloudMigratorCopy.h"
#include "backup/CloudMigratorSafetyBackup.h"
#include "backup/CloudMigratorVerify.h"
#include "base/DebugLog.h"
#include "base/WorkerPool.h"
#include "core/SharedDefaults.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

const QString drainTag = QStringLiteral("SYNC");

void logDrain(const QString& line)
{
    debugLog(line, drainTag);
}

// A flag that was never written reads as false.
bool drainFlag(SharedDefaultsKey key)
{
    return SharedDefaults::boolean(key).value_or(false);
}

// Removes each path (a file, or the external-data folder) and returns what it freed; one that
// is missing or cannot be removed frees nothing.
qint64 removeStoreFiles(const QStringList& paths)
{
    qint64 freed = 0;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            // The size is summed before the removal, as it cannot be read afterwards. A folder
            // that is only partly removed counts for nothing.
            qint64 size = 0;
            QDir dir(path);
            for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
                size += file.size();
            if (dir.removeRecursively())
                freed += size;
            continue;
        }
        const qint64 size = info.exists() ? info.size() : 0;
        if (QFile::remove(path))
            freed += size;
    }
    return freed;
}

} // namespace

QString CloudMigrator::retiredLine(qint64 freedBytes)
{
    // SI units step by 1000, so 1,500,000 bytes show as 1.5 megabytes, written the way the system
    // locale does.
    const QString size = QLocale::system().formattedDataSize(freedBytes, 1, QLocale::DataSizeSIFormat);
    return QStringLiteral("MIGRATION ancienne base supprimée (") + size + QStringLiteral(" libérés)");
}

QCoro::Task<> CloudMigrator::deleteLegacyStoreIfSafe(ModelContext& target, qint64 missing)
{
    // Three checks run in turn, and the first that fails logs its reason and leaves every file in
    // place. This one comes first and spares the disk lookup when the synced store is empty.
    if (!cloudStoreHasData(target)) {
        logDrain(QStringLiteral("MIGRATION ancienne base CONSERVÉE : le store CloudKit est vide"));
        co_return;
    }
    QFuture<bool> checking = QtConcurrent::run(&workerPool(), [] { return safetyBackupExists(); });
    const bool backedUp = co_await checking;
    if (!backedUp) {
        logDrain(QStringLiteral("MIGRATION ancienne base CONSERVÉE : aucune sauvegarde de sécurité trouvée"));
        co_return;
    }
    // The copy may have been cut short by an unreadable record; its files are the only copy.
    if (missing != 0) {
        logDrain(QStringLiteral("MIGRATION ancienne base CONSERVÉE : %1 élément(s) manquant(s) dans le store CloudKit")
                     .arg(missing));
        co_return;
    }
    // Reached only with `missing` at exactly 0; a negative count keeps the files too.
    const QStringList files = ModelStore::legacyStoreFiles();
    QFuture<qint64> removing = QtConcurrent::run(&workerPool(), [files] { return removeStoreFiles(files); });
    const qint64 freed = co_await removing;
    logDrain(retiredLine(freed));
}

QCoro::Task<> CloudMigrator::drainLegacyStore(ModelContext& target)
{
    if (!drainFlag(SharedDefaultsKey::cloudKitMigrated) || drainFlag(SharedDefaultsKey::cloudKitLegacyDrained))
        co_return;
    QFuture<bool> looking = QtConcurrent::run(&workerPool(), [] { return ModelStore::legacyStoreExists(); });
    const bool present = co_await looking;
    if (!present) {
        // With no older store there is nothing to merge; the flag lets later calls return without
        // looking at the disk again.
        SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitLegacyDrained);
        co_return;
    }
    // Shared by the two failures below. Both return before the drained flag is set, so a later
    // call starts the drain again.
    const QString failedLine = QStringLiteral("MIGRATION drainage final échoué (retentera au prochain lancement) : ");
    auto opened = ModelStore::makeLegacyContainer();
    if (!opened) {
        logDrain(failedLine + opened.error().toFailure().localizedDescription());
        co_return;
    }
    std::shared_ptr<ModelContainer> legacyContainer = *opened;
    const auto merged = co_await copyStore(legacyContainer->mainContext(), target);
    if (!merged) {
        logDrain(failedLine + merged.error().localizedDescription());
        co_return;
    }
    const qint64 count = *merged;
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitLegacyDrained);
    logDrain(QStringLiteral("MIGRATION drainage final du store hérité terminé (%1 éléments re-fusionnés)").arg(count));
    // The comparison reads the older store through its own context, so it has to come before the
    // container is released and the files are considered for removal.
    const qint64 missing = co_await verify(legacyContainer->mainContext(), target);
    // The files are removed only once nothing holds them open.
    legacyContainer.reset();
    co_await deleteLegacyStoreIfSafe(target, missing);
}

} // namespace tirn
