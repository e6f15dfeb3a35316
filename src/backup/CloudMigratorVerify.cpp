/*
 * Compares the older store with the synced one by identifier and adds up what did not arrive.
 * verify copies both stores' configurations on the calling thread, checkCopy nests the two readers
 * on a worker, and compareStores runs kind after kind into one CopyCheck, whose total and log
 * lines come back to the caller. Errors lean towards "missing": cloud rows that cannot be read
 * count as absent, and an unreadable kind of the older store adds one to the total.
 */
#include "backup/CloudMigratorVerify.h"

#include "backup/CloudMigratorReads.h"
#include "backup/DataBackup.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/WorkerPool.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/KeyBackup.h"
#include "model/LearningSuggestion.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/PromptVersion.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QSet>
#include <QStringList>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

// A dictation purged this long ago is already counted in its month's aggregate.
constexpr qint64 verifyPurgeCoverSeconds = 5'184'000;

// The total decides the outcome; the lines only explain it. They need not agree in number: one
// line for a kind can stand for many records, while each missing dictation has a line of its own.
struct CopyCheck {
    qint64 total = 0;
    QStringList lines;

    void missing(qint64 count, const QString& what)
    {
        total += count;
        lines << QStringLiteral("MIGRATION vérification : %1 %2 manquant(s)").arg(count).arg(what);
    }
    void unreadable(const QString& kind, const StoreError& error)
    {
        // Records that could not be read may be missing: the copy must not pass.
        total += 1;
        lines << QStringLiteral("MIGRATION vérification : %1 illisible(s) dans l'ancienne base (%2)")
                     .arg(kind, error.localizedDescription());
    }
};

// The older store's reader, or why it could not be opened.
struct LegacySide {
    // Null when the older store could not be opened; openError then holds the reason and is what
    // uuids returns for whatever kind is asked.
    ModelContext* context = nullptr;
    StoreError openError;

    Expected<QSet<QUuid>, StoreError> uuids(const RecordType& type, const QString& column = QStringLiteral("id")) const
    {
        if (!context)
            return unexpected(openError);
        return CloudMigrator::storedUUIDs(*context, type, column);
    }
};

// A kind that cannot be read gives an empty set. Subtracted from the older ids, it leaves them all
// missing; used as the set of deletions, it excuses none. Either way the error cannot hide a lost
// record.
QSet<QUuid> cloudUUIDs(ModelContext* cloud, const RecordType& type, const QString& column = QStringLiteral("id"))
{
    if (!cloud)
        return {};
    auto ids = CloudMigrator::storedUUIDs(*cloud, type, column);
    return ids ? std::move(*ids) : QSet<QUuid>();
}

void countMissingOfKind(CopyCheck& check, const LegacySide& legacy, ModelContext* cloud, const RecordType& type,
                        const QSet<QUuid>& excused)
{
    auto old = legacy.uuids(type);
    if (!old) {
        check.unreadable(type.name(), old.error());
        return;
    }
    // What is left is neither in the cloud store nor excused. With five older ids, three of them
    // in the cloud store and one of the other two named by a tombstone, 5 - 3 - 1 leaves one
    // missing.
    old->subtract(cloudUUIDs(cloud, type));
    old->subtract(excused);
    if (!old->isEmpty())
        check.missing(old->size(), type.name());
}

// Dictations do not go through countMissingOfKind: an absent one may still be covered by its
// month's aggregate, which depends on the row's dates and not on its identifier alone.
void checkDictations(CopyCheck& check, const LegacySide& legacy, ModelContext* cloud, const QDateTime& cutoff)
{
    QSet<QString> monthKeys;
    if (cloud)
        for (const auto& bucket : cloud->fetchOrNone<MonthlyStatsBucket>())
            monthKeys.insert(DataBackup::monthKey(*bucket));
    const QSet<QUuid> present = cloudUUIDs(cloud, Transcription::recordType());
    if (!legacy.context) {
        check.unreadable(Transcription::recordType().name(), legacy.openError);
        return;
    }
    // One value serves for all rows. Both fields set below are written anew for each row that gets
    // that far, so no date carries over from the row before.
    TranscriptionDTO dictation;
    QStringList missing;
    const auto read = CloudMigrator::forEachStoredRow(
        *legacy.context, Transcription::recordType(),
        {QStringLiteral("\"id\""), QStringLiteral("\"purgedAt\""), QStringLiteral("\"createdAt\"")},
        [&](std::vector<SqlValue>&& v) {
            // An id that does not decode cannot be looked up, so its row goes on to the cover test
            // and is reported unless its month covers it.
            const auto id = SqlCodec<QUuid>::decode(v[0]);
            if (id && present.contains(*id))
                return;
            dictation.purgedAt = SqlCodec<QDateTime>::decode(v[1]);
            dictation.createdAt = SqlCodec<QDateTime>::decode(v[2]).value_or(QDateTime());
            if (DataBackup::isCoveredPurgedTranscription(dictation, cutoff, monthKeys))
                return;
            // The stored text already is the upper-case form; a malformed one is shown as it is.
            const auto* stored = std::get_if<QString>(&v[0]);
            missing << QStringLiteral("MIGRATION vérification : transcription %1 manquante")
                           .arg(id           ? id->toString(QUuid::WithoutBraces).toUpper()
                                    : stored ? *stored
                                             : QString());
        });
    // The lines gathered before the error are dropped with this return, and the whole kind counts
    // as one unreadable entry instead of a partial list.
    if (!read) {
        check.unreadable(Transcription::recordType().name(), read.error());
        return;
    }
    check.total += missing.size();
    check.lines << missing;
}

CopyCheck compareStores(const LegacySide& legacy, ModelContext* cloud, const QDateTime& cutoff)
{
    CopyCheck check;
    // Used twice: it excuses records deleted since the copy from the four kinds given it below,
    // and it is what the older store's own tombstones are compared with.
    const QSet<QUuid> deleted = cloudUUIDs(cloud, DeletionTombstone::recordType(), QStringLiteral("recordID"));
    // For the kinds given this set a tombstone is no excuse: each of their ids must be in the
    // cloud store.
    const QSet<QUuid> none;
    countMissingOfKind(check, legacy, cloud, PromptPreset::recordType(), deleted);
    countMissingOfKind(check, legacy, cloud, TranscriptionMode::recordType(), deleted);
    countMissingOfKind(check, legacy, cloud, Note::recordType(), deleted);
    countMissingOfKind(check, legacy, cloud, DictionaryEntry::recordType(), deleted);
    countMissingOfKind(check, legacy, cloud, LearningSuggestion::recordType(), none);
    countMissingOfKind(check, legacy, cloud, APIUsageRecord::recordType(), none);
    countMissingOfKind(check, legacy, cloud, TransformationStat::recordType(), none);
    countMissingOfKind(check, legacy, cloud, MonthlyStatsBucket::recordType(), none);
    countMissingOfKind(check, legacy, cloud, DailyUsageBucket::recordType(), none);
    countMissingOfKind(check, legacy, cloud, PromptVersion::recordType(), none);
    countMissingOfKind(check, legacy, cloud, KeyBackup::recordType(), none);

    // Tombstones match by the record they name, whatever their own id and date.
    auto oldDeletions = legacy.uuids(DeletionTombstone::recordType(), QStringLiteral("recordID"));
    if (!oldDeletions) {
        check.unreadable(DeletionTombstone::recordType().name(), oldDeletions.error());
    } else {
        oldDeletions->subtract(deleted);
        if (!oldDeletions->isEmpty())
            check.missing(oldDeletions->size(), QStringLiteral("tombstone(s)"));
    }

    checkDictations(check, legacy, cloud, cutoff);
    return check;
}

// On a worker: both stores read in one read transaction each.
CopyCheck checkCopy(const std::vector<StoreConfiguration>& legacyFiles,
                    const std::vector<StoreConfiguration>& cloudFiles, const QDateTime& cutoff)
{
    auto withLegacy = [&](ModelContext* cloud) {
        CopyCheck check;
        // The comparison runs inside the callback, while the reader and its transaction are there;
        // only the finished CopyCheck leaves it.
        const auto read = CloudMigrator::readStore(legacyFiles, [&](ModelContext& legacy) {
            check = compareStores(LegacySide{&legacy, {}}, cloud, cutoff);
        });
        // Still compared, without a reader, so that each part reports itself unreadable: eleven
        // kinds, the tombstones and the dictations give a total of 13, never 0.
        if (!read)
            check = compareStores(LegacySide{nullptr, read.error()}, cloud, cutoff);
        return check;
    };
    CopyCheck check;
    // Tells whether the callback ran, which the comparison needs, and not whether the read ended
    // well. Without it, a cloud store that does not open would leave the empty CopyCheck, whose
    // total of 0 means a complete copy.
    bool cloudRead = false;
    (void)CloudMigrator::readStore(cloudFiles, [&](ModelContext& cloud) {
        cloudRead = true;
        check = withLegacy(&cloud);
    });
    // A cloud store that cannot be opened holds nothing.
    if (!cloudRead)
        check = withLegacy(nullptr);
    return check;
}

} // namespace

QCoro::Task<qint64> CloudMigrator::verify(ModelContext& legacy, ModelContext& cloud)
{
    // Both lists are copied before the first suspension, so the worker opens its own readers and
    // leaves the two contexts alone.
    const std::vector<StoreConfiguration> legacyFiles = legacy.container().configurations();
    const std::vector<StoreConfiguration> cloudFiles = cloud.container().configurations();
    // 5,184,000 seconds are 60 days of 86,400. Checked on 31 March of a 365-day year, the cutoff
    // is 30 January at the same UTC time. It is fixed once, so all rows are judged against the
    // same moment.
    const QDateTime cutoff = Clock::now().addSecs(-verifyPurgeCoverSeconds);
    QFuture<CopyCheck> checking = QtConcurrent::run(
        &workerPool(), [legacyFiles, cloudFiles, cutoff] { return checkCopy(legacyFiles, cloudFiles, cutoff); });
    const CopyCheck check = co_await checking;
    // Logged after the wait, back on the calling thread; the worker only collects the lines.
    for (const QString& line : check.lines)
        debugLog(line, QStringLiteral("SYNC"));
    const qint64 total = check.total;
    co_return total;
}

} // namespace tirn
