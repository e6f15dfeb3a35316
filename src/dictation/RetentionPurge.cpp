#include "dictation/RetentionPurge.h"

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
#include "model/WorkerPages.h"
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
    WorkerPages::Change<Transcription> empty = [](ModelContext&,
                                                  const std::vector<std::shared_ptr<Transcription>>& rows) {
        for (const auto& t : rows)
            DictationAudioArchive::purge(*t, QStringLiteral("purgeExpired(context:)"),
                                         QStringLiteral("RetentionPurge.cpp"));
    };
    WorkerPages::Walk walk;
    walk.tag = purgeTag;
    walk.prefix = QStringLiteral("APP rétention dictées: ");
    // Announced once, at the end.
    walk.announcePages = false;
    std::vector<ColumnMatch> expired = expiredDictations(threshold);
    const WorkerPages::Walked walked = co_await WorkerPages::changeAll<Transcription>(
        context, std::move(expired), purgePageSize, purgedTypes, std::move(empty), std::move(walk));
    const qint64 purged = walked.rows;
    if (walked.stopped)
        debugLog(QStringLiteral("APP rétention dictées: arrêtée par la fermeture après %1 purge(s), la suite au "
                                "prochain lancement")
                     .arg(purged),
                 purgeTag);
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
