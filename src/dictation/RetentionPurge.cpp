#include "dictation/RetentionPurge.h"

#include "backup/CloudMigratorReads.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/RunEnd.h"
#include "base/WorkerPool.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "model/DeletionTombstone.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "speech/DictationAudioArchive.h"

#include <QtConcurrent>

#include <array>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

const QString purgeTag = QStringLiteral("PURGE");

// The cut-off instant, or nothing when retention is off or the stored value is refused.
std::optional<QDateTime> cutOff(SharedDefaultsKey key, const QString& refusalPrefix)
{
    const qint64 days = SharedDefaults::integer(key).value_or(0);
    if (days < 1)
        return std::nullopt;
    static constexpr std::array<qint64, 4> accepted = {7, 30, 90, 365};
    if (std::find(accepted.begin(), accepted.end(), days) == accepted.end()) {
        // A value no setting offers (a corrupt or foreign file) must not wipe the history.
        debugLog(refusalPrefix + QString::number(days)
                     + QStringLiteral(" HORS liste [0, 7, 30, 90, 365] → purge REFUSÉE"),
                 purgeTag);
        return std::nullopt;
    }
    return Clock::now().addSecs(-days * 86400);
}

QString logInstant(const QDateTime& instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

// Dictations emptied on a worker per page: few enough that a page's transaction stays short,
// since the saves of the window's context wait for it.
constexpr qsizetype purgePageSize = 300;

std::vector<ColumnMatch> expiredDictations(const QDateTime& limit)
{
    return {ColumnMatch::isNull(QStringLiteral("purgedAt")), ColumnMatch::less(QStringLiteral("createdAt"), limit)};
}

// Worker: how many dictations the pass will empty.
qint64 countExpired(const std::vector<StoreConfiguration>& files, const QDateTime& limit)
{
    qint64 count = 0;
    (void)ModelContainer::readConsistently(files, [&count, &limit](ModelContext& reader) {
        FetchDescriptor<Transcription> live;
        live.where = expiredDictations(limit);
        count = reader.fetchCount(live).value_or(0);
    });
    return count;
}

struct PurgedPage {
    qint64 purged = 0;
    qint64 lastRow = 0;
    bool more = false;
    std::optional<QString> failure;
};

// Worker: empties the next page of expired dictations after row `after` and saves it, over
// connections of its own to the store's files. Disk.
PurgedPage purgePage(const std::vector<StoreConfiguration>& files, const QDateTime& limit, qint64 after)
{
    PurgedPage page;
    const auto written = CloudMigrator::writeStore(files, [&page, &limit, after](ModelContext& writer) {
        FetchDescriptor<Transcription> next;
        next.where = expiredDictations(limit);
        next.fetchLimit = purgePageSize;
        next.afterRow = after;
        auto rows = writer.fetch(next);
        if (!rows) {
            page.failure = rows.error().message;
            return;
        }
        for (const auto& t : *rows)
            DictationAudioArchive::purge(*t, QStringLiteral("purgeExpired(context:)"),
                                         QStringLiteral("RetentionPurge.cpp"));
        if (rows->empty())
            return;
        if (auto saved = writer.save(); !saved) {
            page.failure = saved.error().message;
            return;
        }
        page.purged = qint64(rows->size());
        page.lastRow = rows->back()->persistentModelID().rowID;
        page.more = qsizetype(rows->size()) == purgePageSize;
    });
    if (!written && !page.failure)
        page.failure = written.error().message;
    return page;
}

} // namespace

QCoro::Task<> purgeExpired(ModelContext& context)
{
    ModelContainer& container = context.container();
    StorePassLock::Hold turn = co_await container.passLock().acquire();
    const QString prefix = QStringLiteral("APP rétention dictées: valeur stockée ");
    const auto limit = cutOff(SharedDefaultsKey::dictationRetentionDays, prefix);
    if (!limit)
        co_return;
    const std::vector<StoreConfiguration> files = container.configurations();
    const QDateTime threshold = *limit;
    QFuture<qint64> counting =
        QtConcurrent::run(&workerPool(), [files, threshold] { return countExpired(files, threshold); });
    const qint64 due = co_await counting;
    if (due <= 0)
        co_return;
    const qint64 days = SharedDefaults::integer(SharedDefaultsKey::dictationRetentionDays).value_or(0);
    debugLog(QStringLiteral("APP rétention dictées: réglage=%1 j → %2 purge(s) (seuil %3)")
                 .arg(days)
                 .arg(due)
                 .arg(logInstant(threshold)),
             purgeTag);
    const QStringList purgedTypes{Transcription::recordType().name()};
    qint64 after = 0;
    qint64 purged = 0;
    for (;;) {
        // At the end of the run the pass stops between two pages, so that the saves it held are
        // made before the process ends; the next launch empties what is left.
        if (RunEnd::begun()) {
            debugLog(QStringLiteral("APP rétention dictées: arrêtée par la fermeture après %1 purge(s), la suite au "
                                    "prochain lancement")
                         .arg(purged),
                     purgeTag);
            break;
        }
        // The context's own changes are saved first; its saves asked while the worker writes
        // wait for the page's end instead of the files' lock.
        if (auto begun = CloudMigrator::beginWorkerWrite(context); !begun) {
            debugLog(QStringLiteral("APP rétention dictées: enregistrement impossible — ") + begun.error().message,
                     purgeTag);
            break;
        }
        QFuture<PurgedPage> purging =
            QtConcurrent::run(&workerPool(), [files, threshold, after] { return purgePage(files, threshold, after); });
        const PurgedPage page = co_await purging;
        CloudMigrator::endWorkerWrite(context, purgedTypes, false);
        purged += page.purged;
        if (page.failure) {
            debugLog(QStringLiteral("APP rétention dictées: page non enregistrée — ") + *page.failure, purgeTag);
            break;
        }
        if (!page.more)
            break;
        after = page.lastRow;
    }
    // Nothing shows the figures any more once the run ends.
    if (purged == 0 || RunEnd::begun())
        co_return;
    // The objects held here take what the store now holds, and the screens hear of it once.
    (void)context.refreshUnchanged(purgedTypes);
    container.announceSave(purgedTypes);
    StatsSnapshot::requestRefresh(container);
}

void purgeExpiredNotes(ModelContext& context)
{
    const QString prefix = QStringLiteral("APP rétention notes: valeur stockée ");
    const auto limit = cutOff(SharedDefaultsKey::noteRetentionDays, prefix);
    if (!limit)
        return;
    FetchDescriptor<Note> ordinary;
    ordinary.where = {ColumnMatch::equal(QStringLiteral("isFavorite"), false),
                      ColumnMatch::less(QStringLiteral("updatedAt"), *limit)};
    auto notes = context.fetch(ordinary);
    if (!notes)
        return;
    bool any = false;
    for (const auto& note : *notes) {
        DeletionTombstone::record(note->id, DeletionTombstone::Kind::note, note->updatedAt, context);
        context.remove(note);
        any = true;
    }
    if (any)
        (void)context.save();
}

void purgeTrashedPrompts(ModelContext& context)
{
    if (PromptPreset::purgeExpiredTrash(context) == 0)
        return;
    (void)context.save();
    SharedDefaults::publishPromptPresets(context);
}

} // namespace tirn
