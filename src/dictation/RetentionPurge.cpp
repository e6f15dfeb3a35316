#include "dictation/RetentionPurge.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/RunEnd.h"
#include "base/WorkerPool.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "model/DeletionTombstone.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/WorkerPages.h"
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

// Notes deleted on a worker per page: each takes its text out of the search index, so a page
// holds fewer of them.
constexpr qsizetype notePageSize = 200;

const QString dictationsPrefix = QStringLiteral("APP rétention dictées: ");
const QString notesPrefix = QStringLiteral("APP rétention notes: ");

// A purge's walk: its failures logged under `prefix`; the screens hear of it once, at its end.
WorkerPages::Walk quietWalk(const QString& prefix)
{
    WorkerPages::Walk walk;
    walk.tag = purgeTag;
    walk.prefix = prefix;
    walk.announcePages = false;
    return walk;
}

void logStopped(const WorkerPages::Walked& walked, const QString& prefix, const QString& what)
{
    if (walked.stopped)
        debugLog(prefix
                     + QStringLiteral("arrêtée par la fermeture après %1 %2, la suite au prochain lancement")
                           .arg(walked.rows)
                           .arg(what),
                 purgeTag);
}

// The objects held here take what the store now holds, and the screens hear of it once.
void announceOnce(ModelContext& context, QStringList types)
{
    types.sort();
    (void)context.refreshUnchanged(types);
    context.container().announceSave(types);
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
    // The line above stands for every record: one line per record would push the launch's own
    // lines out of the log.
    WorkerPages::Change<Transcription> empty = [](ModelContext&,
                                                  const std::vector<std::shared_ptr<Transcription>>& rows) {
        for (const auto& t : rows)
            DictationAudioArchive::purge(*t);
    };
    std::vector<ColumnMatch> expired = expiredDictations(threshold);
    const WorkerPages::Walked walked = co_await WorkerPages::changeAll<Transcription>(
        context, std::move(expired), purgePageSize, purgedTypes, std::move(empty), quietWalk(dictationsPrefix));
    const qint64 purged = walked.rows;
    logStopped(walked, dictationsPrefix, QStringLiteral("purge(s)"));
    // Nothing shows the figures any more once the run ends.
    if (purged == 0 || RunEnd::begun())
        co_return;
    announceOnce(context, purgedTypes);
    StatsSnapshot::requestRefresh(container);
}

QCoro::Task<> purgeExpiredNotes(ModelContext& context)
{
    ModelContainer& container = context.container();
    StorePassLock::Hold turn = co_await container.passLock().acquire();
    const QString prefix = QStringLiteral("APP rétention notes: valeur stockée ");
    const auto limit = cutOff(SharedDefaultsKey::noteRetentionDays, prefix);
    if (!limit)
        co_return;
    // The store answers the whole condition: favourites never expire, and a note expires from
    // its last edit.
    std::vector<ColumnMatch> expired = {ColumnMatch::equal(QStringLiteral("isFavorite"), false),
                                        ColumnMatch::less(QStringLiteral("updatedAt"), *limit)};
    const QStringList deletedTypes{Note::recordType().name(), DeletionTombstone::recordType().name()};
    WorkerPages::Change<Note> remove = [](ModelContext& writer, const std::vector<std::shared_ptr<Note>>& rows) {
        std::vector<DeletionTombstone::Deletion> deletions;
        deletions.reserve(rows.size());
        // Dated with the note's last edit: a copy edited later on another device stays newer.
        for (const auto& note : rows)
            deletions.push_back({note->id, note->updatedAt});
        DeletionTombstone::recordAll(deletions, DeletionTombstone::Kind::note, writer);
        for (const auto& note : rows)
            writer.remove(note);
    };
    const WorkerPages::Walked walked = co_await WorkerPages::changeAll<Note>(
        context, std::move(expired), notePageSize, deletedTypes, std::move(remove), quietWalk(notesPrefix));
    logStopped(walked, notesPrefix, QStringLiteral("note(s) supprimée(s)"));
    if (walked.rows == 0 || RunEnd::begun())
        co_return;
    announceOnce(context, deletedTypes);
}

void purgeTrashedPrompts(ModelContext& context)
{
    if (PromptPreset::purgeExpiredTrash(context) == 0)
        return;
    (void)context.save();
    SharedDefaults::publishPromptPresets(context);
}

} // namespace tirn
