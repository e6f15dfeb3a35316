/*
 * Writes the older store's document to a dated file before the move and keeps only the newest few.
 * makeSafetyBackup takes the store's configurations on the calling thread, then a worker runs
 * writeSafetyBackup, whose writer callback opens a reader, checks it and streams the document into
 * the temporary file. The file names carry the only state: safetyBackupSeconds reads the time back
 * from a name, and safetyBackups uses it to list and order what the pruning may remove.
 */
#include "backup/CloudMigratorSafetyBackup.h"

#include "backup/CloudMigratorReads.h"
#include "backup/DataBackup.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Localization.h"
#include "base/WorkerPool.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "speech/local/LocalModelIntegrity.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

constexpr int keptSafetyBackups = 2;

Failure safetyBackupFailure(const QString& description)
{
    return Failure::other(QStringLiteral("CloudMigrator.safetyBackup"), description);
}

// Best effort: a backup that was written counts as made whatever happens here.
void pruneSafetyBackups(const QString& folder)
{
    const QStringList backups = CloudMigrator::safetyBackups(folder);
    // The list is oldest first, so the front goes. With five backups, i = 0, 1 and 2 are removed
    // and the last two stay; with two or fewer the loop does not run.
    for (qsizetype i = 0; i + keptSafetyBackups < backups.size(); ++i)
        QFile::remove(backups[i]);
}

} // namespace

QString CloudMigrator::safetyBackupFolder(const QString& storeDirectory)
{
    return QDir(storeDirectory).filePath(QStringLiteral("TirnMigrationBackup"));
}

std::optional<qint64> CloudMigrator::safetyBackupSeconds(const QString& fileName)
{
    // Eighteen digits at most: every such number fits the integer.
    static const QRegularExpression pattern(QStringLiteral("^pre-cloudkit-(0|[1-9][0-9]{0,17})\\.json$"));
    // "pre-cloudkit-1700000000.json" gives 1700000000; "pre-cloudkit-007.json" gives nothing, so a
    // number has only one name that stands for it.
    const auto match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

QStringList CloudMigrator::safetyBackups(const QString& folder)
{
    std::vector<std::pair<qint64, QString>> found;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const auto seconds = safetyBackupSeconds(entry.fileName());
        if (!seconds || entry.isSymLink() || !entry.isFile() || entry.size() <= 0)
            continue;
        found.emplace_back(*seconds, entry.absoluteFilePath());
    }
    // Pairs sort by their seconds as numbers, then by path. Sorting the names as text would put
    // 1000000000 before 999999999, and the pruning would then remove the wrong file.
    std::sort(found.begin(), found.end());
    QStringList paths;
    for (const auto& backup : found)
        paths << backup.second;
    return paths;
}

bool CloudMigrator::safetyBackupExists()
{
    const auto folder = ModelStore::storeDirectory();
    // A store folder that cannot be determined answers false, the same as a folder without
    // backups.
    return folder && !safetyBackups(safetyBackupFolder(*folder)).isEmpty();
}

Expected<QString, Failure> CloudMigrator::writeSafetyBackup(const QString& folder, const DocumentWriter& write)
{
    if (!AppPaths::ensureDir(folder, true))
        return unexpected(safetyBackupFailure(L("Le dossier de sauvegarde ne peut pas être créé : %1").arg(folder)));
    // Rounded down to whole seconds: 1700000000.9 gives 1700000000, so two backups within one
    // second share a path and the later replaces the earlier.
    const qint64 seconds = qint64(std::floor(Clock::nowSince1970()));
    const QString path = QDir(folder).filePath(QStringLiteral("pre-cloudkit-%1.json").arg(seconds));
    QSaveFile file(path);
    // Unbuffered: the document writer buffers on its own, and a short write on a full disk
    // then reaches it as such instead of vanishing in a flush that the commit ignores.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return unexpected(safetyBackupFailure(file.errorString()));
    // Set before the first byte is written, so the document is not readable by other users even
    // while it is still the temporary file.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (auto written = write(file); !written) {
        // Drops the temporary file; whatever already had the final name stays untouched.
        file.cancelWriting();
        return unexpected(written.error());
    }
    if (!file.commit())
        return unexpected(safetyBackupFailure(file.errorString()));
    // Only after the commit: pruning earlier could cost an old backup for a new one that then
    // fails.
    pruneSafetyBackups(folder);
    return path;
}

QCoro::Task<Expected<QString, Failure>> CloudMigrator::makeSafetyBackup(ModelContext& legacy)
{
    // Copied here, so that the worker opens its own reader and does not touch the caller's
    // context.
    const std::vector<StoreConfiguration> configurations = legacy.container().configurations();
    // Taken before the first record is read.
    const QDateTime exportedAt = Clock::now();
    QFuture<Expected<QString, Failure>> future =
        QtConcurrent::run(&workerPool(), [configurations, exportedAt]() -> Expected<QString, Failure> {
            const auto storeDirectory = ModelStore::storeDirectory();
            if (!storeDirectory)
                return unexpected(storeDirectory.error().toFailure());
            const QString folder = safetyBackupFolder(*storeDirectory);
            auto written = writeSafetyBackup(folder, [&](QIODevice& out) -> Expected<void, Failure> {
                Expected<void, Failure> result;
                const auto read = readStore(configurations, [&](ModelContext& reader) {
                    // Runs before the document is written, in the same read: a kind that cannot be
                    // read ends the backup with that kind's name instead of giving a document that
                    // lacks it.
                    result = checkReadable(reader);
                    // Without a temporary folder the backup folder itself takes the scratch files;
                    // safetyBackups does not count them unless they bear a backup's name.
                    const QString scratch = AppPaths::tempDir();
                    if (result)
                        result =
                            DataBackup::writeDocument(reader, exportedAt, out, scratch.isEmpty() ? folder : scratch);
                });
                // Two errors can arise: the store could not be read at all, reported here, or the
                // check or the writing failed inside the callback, which `result` carries out.
                if (!read)
                    return unexpected(read.error().toFailure());
                return result;
            });
            if (written)
                LocalModelIntegrity::excludeFromBackup(folder);
            return written;
        });
    auto result = co_await future;
    co_return result;
}

} // namespace tirn
