#include "backup/CloudMigratorCopy.h"

#include "backup/CloudMigratorReads.h"
#include "backup/CloudMigratorSaveGroup.h"
#include "backup/DataBackup.h"
#include "backup/ImportDeletions.h"
#include "base/Clock.h"
#include "base/RunEnd.h"
#include "base/WorkerPool.h"
#include "core/SharedDefaults.h"
#include "model/KeyBackup.h"
#include "model/PromptPreset.h"
#include "model/PromptVersion.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/WorkerWrite.h"
#include "speech/DictationAudioArchive.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

// The dictations handled together, each page saved as a whole.
constexpr qsizetype extrasPageSize = 500;
constexpr qint64 defaultAudioBudget = 20;
// The records of the document merged, at most, before the copy saves them.
constexpr qint64 mergedPerSave = 2000;

// A dictation of the older store that needs something done, in the order of the walk.
struct PlannedDictation {
    qint64 legacyRow = 0;
    QUuid id;
    bool inCloud = false;
    // What the older row offers to a cloud row that needs no more than these two fields
    // (nothing to complete, no audio): then the older row itself is never loaded.
    std::optional<QString> audioFileName;
    bool sent = false;
    bool completes = false;   // the cloud row is still waiting, the older one is done
    bool lacksFields = false; // the cloud row lacks the archive name or the sending flag
};

struct ExtrasPlan {
    std::vector<PlannedDictation> dictations;
    std::optional<Failure> failure;
};

// What the cloud store's first row of an id lacks or holds, as the walk's conditions read it.
struct CloudDictationState {
    bool audioNameAbsent = false;
    bool sent = false;
    bool pending = false;
    bool audioAbsent = false;
};

bool truthy(const SqlValue& value)
{
    const auto* number = std::get_if<qint64>(&value);
    return number && *number != 0;
}

// On a worker: the dictations of the older store, newest first, that have something to copy,
// from a few columns of each store; every other dictation is never loaded.
ExtrasPlan planExtras(const std::vector<StoreConfiguration>& legacyFiles,
                      const std::vector<StoreConfiguration>& cloudFiles, bool copiesAudio)
{
    const RecordType& type = Transcription::recordType();
    QHash<QUuid, CloudDictationState> cloud;
    // A failed read of the cloud store counts as no rows there: then only the waiting
    // dictations are cloned, and the check of the copy tells what is missing.
    (void)CloudMigrator::readStore(cloudFiles, [&](ModelContext& context) {
        (void)CloudMigrator::forEachStoredRow(
            context, type,
            {QStringLiteral("\"id\""), QStringLiteral("\"audioFileName\" IS NULL"),
             QStringLiteral("\"wasSentToComputers\""), QStringLiteral("\"offlinePendingAt\" IS NOT NULL"),
             QStringLiteral("\"audioData\" IS NULL")},
            [&cloud](std::vector<SqlValue>&& v) {
                const auto id = CloudMigrator::uuidValue(v[0]);
                if (id && !cloud.contains(*id))
                    cloud.insert(*id, {truthy(v[1]), truthy(v[2]), truthy(v[3]), truthy(v[4])});
            });
    });

    ExtrasPlan plan;
    const auto read = CloudMigrator::readStore(legacyFiles, [&](ModelContext& context) {
        if (auto readable = CloudMigrator::checkReadable(context); !readable) {
            plan.failure = readable.error();
            return;
        }
        const auto walked = CloudMigrator::forEachStoredRow(
            context, type,
            {QStringLiteral("rowid"), QStringLiteral("\"id\""), QStringLiteral("\"audioFileName\""),
             QStringLiteral("\"wasSentToComputers\""), QStringLiteral("\"offlinePendingAt\" IS NOT NULL"),
             QStringLiteral("\"audioData\" IS NOT NULL")},
            [&](std::vector<SqlValue>&& v) {
                const auto id = CloudMigrator::uuidValue(v[1]);
                const auto* row = std::get_if<qint64>(&v[0]);
                if (!id || !row)
                    return;
                const auto* audioName = std::get_if<QString>(&v[2]);
                const bool pending = truthy(v[4]);
                const auto found = cloud.constFind(*id);
                if (found == cloud.constEnd()) {
                    if (pending)
                        plan.dictations.push_back({*row, *id, false, std::nullopt, false, false, false});
                    return;
                }
                const CloudDictationState& c = *found;
                const bool hasAudio = (audioName && !audioName->isEmpty()) || truthy(v[5]);
                const bool completes = c.pending && !pending;
                const bool lacksFields = (c.audioNameAbsent && audioName) || (truthy(v[3]) && !c.sent);
                if (lacksFields || completes || (copiesAudio && c.audioAbsent && hasAudio))
                    plan.dictations.push_back({*row, *id, true,
                                               audioName ? std::optional<QString>(*audioName) : std::nullopt,
                                               truthy(v[3]), completes, lacksFields});
            },
            QStringLiteral("\"createdAt\" DESC, rowid"));
        if (!walked)
            plan.failure = walked.error().toFailure();
    });
    if (!read)
        plan.failure = read.error().toFailure();
    return plan;
}

// One dictation's audio to fetch from the archive, on a detached copy of the older row.
struct AudioJob {
    QUuid id;
    std::optional<QString> audioFileName;
    std::optional<QByteArray> audioData;
    qsizetype index = 0; // in the page's list of candidates
};
struct FetchedAudio {
    qsizetype index = 0;
    std::optional<QString> archivedName; // the name the archive gave a row that had none
    QByteArray bytes;
};

// On a worker: archives and reads the audio of the candidates in order, until `budget` of
// them (negative: all) have some.
std::vector<FetchedAudio> fetchAudio(std::vector<AudioJob> jobs, qint64 budget)
{
    std::vector<FetchedAudio> fetched;
    for (AudioJob& job : jobs) {
        if (budget >= 0 && qint64(fetched.size()) >= budget)
            break;
        // A record of no context: the archive only reads and names it.
        Transcription record;
        record.id = job.id;
        record.audioFileName = std::move(job.audioFileName);
        record.audioData = std::move(job.audioData);
        const bool hadName = record.audioFileName.has_value();
        const auto path = DictationAudioArchive::save(record);
        if (!path)
            continue;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            continue;
        fetched.push_back({job.index, hadName ? std::nullopt : record.audioFileName, std::move(bytes)});
    }
    return fetched;
}

// What the document leaves out of a dictation and the cloud row takes where it lacks it.
struct SendingFields {
    std::optional<QString> audioFileName;
    bool sent = false;
};

void copySendingFields(const std::optional<QString>& audioFileName, bool sent, Transcription& cloud)
{
    if (!cloud.audioFileName)
        cloud.audioFileName = audioFileName;
    if (sent)
        cloud.wasSentToComputers = true;
}

// Steps that need no file: the archive name, the sending flag, and the completion of a
// dictation the cloud store still has as waiting.
void copyDictationFields(const Transcription& legacy, Transcription& cloud)
{
    copySendingFields(legacy.audioFileName, legacy.wasSentToComputers, cloud);
    if (!cloud.isOfflinePending() || legacy.isOfflinePending())
        return;
    cloud.text = legacy.text;
    cloud.rawWhisperText = legacy.rawWhisperText;
    cloud.afterReplacementsText = legacy.afterReplacementsText;
    cloud.aiOutputText = legacy.aiOutputText;
    cloud.userEditedText = legacy.userEditedText;
    cloud.enhancedByAI = legacy.enhancedByAI;
    cloud.duration = legacy.duration;
    cloud.modeName = legacy.modeName;
    cloud.transcriptionProvider = legacy.transcriptionProvider;
    cloud.transcriptionModel = legacy.transcriptionModel;
    if (!cloud.aiFixCount)
        cloud.aiFixCount = legacy.aiFixCount;
    if (!cloud.transcriptionSeconds)
        cloud.transcriptionSeconds = legacy.transcriptionSeconds;
    if (!cloud.aiSeconds)
        cloud.aiSeconds = legacy.aiSeconds;
    if (!cloud.transcriptionCostUSD)
        cloud.transcriptionCostUSD = legacy.transcriptionCostUSD;
    if (!cloud.aiCostUSD)
        cloud.aiCostUSD = legacy.aiCostUSD;
    if (legacy.wasMadeOffline)
        cloud.wasMadeOffline = true;
    cloud.offlinePendingAt.reset();
}

Failure legacyReadFailure(const StoreError& error)
{
    return Failure::other(QStringLiteral("CloudMigrator"), error.localizedDescription());
}

// Prompt versions of presets the cloud store holds, and key backups, by ids it lacks. Both
// kinds stay on this computer and are few.
Expected<void, Failure> copyLocalRecords(ModelContext& legacy, ModelContext& cloud)
{
    auto versions = legacy.fetch<PromptVersion>();
    if (!versions)
        return unexpected(legacyReadFailure(versions.error()));
    auto keyBackups = legacy.fetch<KeyBackup>();
    if (!keyBackups)
        return unexpected(legacyReadFailure(keyBackups.error()));

    QSet<QUuid> presetIDs;
    for (const auto& preset : cloud.fetchOrNone<PromptPreset>())
        presetIDs.insert(preset->id);
    QSet<QUuid> versionIDs;
    for (const auto& version : cloud.fetchOrNone<PromptVersion>())
        versionIDs.insert(version->id);
    for (const auto& version : *versions) {
        if (versionIDs.contains(version->id) || !presetIDs.contains(version->presetID))
            continue;
        auto copy =
            std::make_shared<PromptVersion>(version->presetID, version->name, version->prompt, version->origin());
        copy->id = version->id;
        copy->createdAt = version->createdAt;
        cloud.insert(copy);
    }

    QSet<QUuid> keyBackupIDs;
    for (const auto& backup : cloud.fetchOrNone<KeyBackup>())
        keyBackupIDs.insert(backup->id);
    for (const auto& backup : *keyBackups) {
        if (keyBackupIDs.contains(backup->id))
            continue;
        auto copy = std::make_shared<KeyBackup>(backup->salt, backup->verifier, backup->encryptedPayload);
        copy->id = backup->id;
        copy->createdAt = backup->createdAt;
        copy->updatedAt = backup->updatedAt;
        cloud.insert(copy);
    }
    return {};
}

qint64 audioBudget()
{
    const auto stored = SharedDefaults::integer(SharedDefaultsKey::dictationAudioRetentionCount);
    if (!stored)
        return defaultAudioBudget;
    return *stored < 0 ? -1 : *stored;
}

// At the end of the run the copy stops between two pages, so that the saves it holds are made
// before the process ends; what it saved stays, and the move is taken up again later.
std::optional<Failure> stoppedByTheEnd()
{
    if (!RunEnd::begun())
        return std::nullopt;
    return Failure::other(QStringLiteral("CloudMigrator"),
                          QStringLiteral("copie interrompue par la fermeture de Tirn"));
}

// The planned dictations a page at a time, each page saved; the names the archive gave
// older rows that had none are noted in `archivedNames`.
std::optional<Failure> copyPlannedDictations(const std::vector<PlannedDictation>& dictations, ModelContext& legacy,
                                             ModelContext& cloud, qint64 budget, QHash<qint64, QString>& archivedNames)
{
    // A page that fails leaves nothing of itself; those saved before it stay.
    CloudMigrator::SaveGroup group(cloud.container());
    for (size_t start = 0; start < dictations.size(); start += size_t(extrasPageSize)) {
        if (auto stopped = stoppedByTheEnd())
            return stopped;
        const size_t end = std::min(dictations.size(), start + size_t(extrasPageSize));
        // Once the audio budget is spent, a dictation planned for its audio alone is done.
        if (budget == 0
            && std::none_of(dictations.begin() + qsizetype(start), dictations.begin() + qsizetype(end),
                            [](const PlannedDictation& d) { return !d.inCloud || d.completes || d.lacksFields; }))
            continue;
        // Without audio to fetch, a cloud row short of its sending fields only takes the
        // values of the walk.
        const auto needsOlderRow = [budget](const PlannedDictation& d) {
            return !d.inCloud || d.completes || budget != 0;
        };
        std::vector<qint64> rowIDs;
        std::vector<QUuid> cloudIDs;
        for (size_t i = start; i < end; ++i) {
            if (needsOlderRow(dictations[i]))
                rowIDs.push_back(dictations[i].legacyRow);
            if (dictations[i].inCloud)
                cloudIDs.push_back(dictations[i].id);
        }
        std::sort(rowIDs.begin(), rowIDs.end());
        auto loaded = legacy.fetchRows(Transcription::recordType(), rowIDs);
        if (!loaded) {
            return legacyReadFailure(loaded.error());
        }
        QHash<qint64, std::shared_ptr<Transcription>> legacyRows;
        for (auto& object : *loaded)
            legacyRows.insert(object->persistentModelID().rowID, std::static_pointer_cast<Transcription>(object));
        // The first cloud row of each id, as an unsorted fetch returns them.
        const auto index = DataBackup::rowIndex<Transcription>(cloud, cloudIDs);

        std::vector<std::pair<std::shared_ptr<Transcription>, std::shared_ptr<Transcription>>> audioRows;
        std::vector<AudioJob> audioJobs;
        for (size_t i = start; i < end; ++i) {
            if (!needsOlderRow(dictations[i])) {
                if (const auto target = index.value(dictations[i].id))
                    copySendingFields(dictations[i].audioFileName, dictations[i].sent, *target);
                continue;
            }
            const auto old = legacyRows.value(dictations[i].legacyRow);
            if (!old)
                continue;
            const auto target = index.value(old->id);
            if (!target) {
                if (old->isOfflinePending())
                    cloud.insert(CloudMigrator::cloneTranscription(*old));
                continue;
            }
            copyDictationFields(*old, *target);
            if (budget != 0 && !target->audioData) {
                audioJobs.push_back({old->id, old->audioFileName, old->audioData, qsizetype(audioRows.size())});
                audioRows.emplace_back(old, target);
            }
        }
        if (!audioJobs.empty()) {
            const std::vector<FetchedAudio> fetched = fetchAudio(std::move(audioJobs), budget);
            for (const FetchedAudio& audio : fetched) {
                auto& [old, target] = audioRows[size_t(audio.index)];
                if (audio.archivedName && !old->audioFileName) {
                    old->audioFileName = audio.archivedName;
                    archivedNames.insert(old->persistentModelID().rowID, *audio.archivedName);
                }
                target->audioData = audio.bytes;
                if (budget > 0)
                    --budget;
            }
        }
        if (cloud.hasChanges()) {
            if (auto opened = group.open(); !opened)
                return opened.error().toFailure();
            if (auto saved = cloud.save(); !saved)
                return saved.error().toFailure();
        }
        if (auto committed = group.saved(qint64(end - start)); !committed)
            return committed.error().toFailure();
    }
    if (auto committed = group.commit(); !committed)
        return committed.error().toFailure();
    return std::nullopt;
}

struct ExtrasOutcome {
    std::optional<Failure> failure;
    QHash<qint64, QString> archivedNames; // older row, the archive's name
};

// On a worker, over a reader of the older store and connections of its own to the cloud store:
// the planned dictations a page at a time, each page saved, then the local records, then
// the long texts' search copies folded.
ExtrasOutcome writeExtras(const std::vector<StoreConfiguration>& legacyFiles,
                          const std::vector<StoreConfiguration>& cloudFiles, qint64 budget)
{
    ExtrasOutcome outcome;
    const ExtrasPlan plan = planExtras(legacyFiles, cloudFiles, budget != 0);
    if (plan.failure) {
        outcome.failure = plan.failure;
        return outcome;
    }
    const auto written = WorkerWrite::run(cloudFiles, [&](ModelContext& cloud) {
        const auto read = CloudMigrator::readStore(legacyFiles, [&](ModelContext& legacy) {
            if (auto failure = copyPlannedDictations(plan.dictations, legacy, cloud, budget, outcome.archivedNames)) {
                outcome.failure = failure;
                return;
            }
            if (auto copied = copyLocalRecords(legacy, cloud); !copied) {
                outcome.failure = copied.error();
                return;
            }
            if (auto saved = cloud.save(); !saved)
                outcome.failure = saved.error().toFailure();
        });
        if (!read && !outcome.failure)
            outcome.failure = legacyReadFailure(read.error());
        if (outcome.failure)
            cloud.rollback();
    });
    if (!written && !outcome.failure)
        outcome.failure = written.error().toFailure();
    return outcome;
}

struct CopyOutcome {
    qint64 total = 0;
    bool wrote = false; // a save was tried
    std::optional<Failure> failure;
};

// On a worker: the document of the older store's files, cut into chunks, merged in turn into
// the cloud store's files over connections of its own and saved every few chunks (a save that
// fails leaves nothing of itself), then the long texts' search copies folded.
CopyOutcome copyDocument(const std::vector<StoreConfiguration>& legacyFiles,
                         const std::vector<StoreConfiguration>& cloudFiles, const QDateTime& exportedAt)
{
    CopyOutcome outcome;
    std::vector<BackupPayload> chunks;
    QHash<QUuid, SendingFields> sending; // of the older store's first row of each id
    const auto opened = CloudMigrator::readStore(legacyFiles, [&](ModelContext& context) {
        if (auto readable = CloudMigrator::checkReadable(context); !readable) {
            outcome.failure = readable.error();
            return;
        }
        // The document leaves the sending fields out: the dictations it brings take them with
        // their insert, and the supplementary copy has nothing left to do for them.
        const auto walked = CloudMigrator::forEachStoredRow(
            context, Transcription::recordType(),
            {QStringLiteral("\"id\""), QStringLiteral("\"audioFileName\""), QStringLiteral("\"wasSentToComputers\"")},
            [&sending](std::vector<SqlValue>&& v) {
                const auto id = CloudMigrator::uuidValue(v[0]);
                if (!id || sending.contains(*id))
                    return;
                const auto* name = std::get_if<QString>(&v[1]);
                sending.insert(*id, {name ? std::optional<QString>(*name) : std::nullopt, truthy(v[2])});
            });
        if (!walked) {
            outcome.failure = legacyReadFailure(walked.error());
            return;
        }
        BackupPayload payload = DataBackup::makePayload(context, exportedAt);
        outcome.total = CloudMigrator::totalItemCount(payload);
        chunks = CloudMigrator::chunkPayload(std::move(payload), CloudMigrator::copyChunkSize);
    });
    if (!opened)
        outcome.failure = opened.error().toFailure();
    if (outcome.failure)
        return outcome;

    // The chunks up to the last that carries tombstones or the records they name are saved
    // once, with what the tombstones delete: a copy cut short never leaves a tombstone in
    // the cloud store whose records were not weighed against it.
    size_t lastEdited = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (ImportDeletions::concerns(chunks[i]))
            lastEdited = i;
    }
    const auto written = WorkerWrite::run(cloudFiles, [&](ModelContext& context) {
        outcome.wrote = true;
        // The move's copy counts at this computer's time as the road of the older store learnt it.
        ImportDeletions deletions(ImportDeletions::nowIn(legacyFiles));
        CloudMigrator::SaveGroup group(context.container());
        const auto fail = [&](const StoreError& error) {
            context.rollback();
            // The chunks saved before stay.
            (void)group.commit();
            outcome.failure = Failure::other(QStringLiteral("DataBackup.import"), error.localizedDescription());
        };
        QSet<QUuid> unsaved; // the entries merged since the last save
        qint64 merged = 0;
        const auto save = [&] {
            for (const auto& object : context.pendingInserts(Transcription::recordType())) {
                auto& inserted = static_cast<Transcription&>(*object);
                const auto found = sending.constFind(inserted.id);
                if (found != sending.constEnd())
                    copySendingFields(found->audioFileName, found->sent, inserted);
            }
            std::optional<StoreError> error;
            if (auto opened = group.open(); !opened)
                error = opened.error();
            else if (auto saved = context.save(); !saved)
                error = saved.error();
            else if (auto committed = group.saved(std::exchange(merged, 0)); !committed)
                error = committed.error();
            unsaved.clear();
            if (error)
                fail(*error);
            return !error;
        };
        for (size_t i = 0; i < chunks.size(); ++i) {
            if (auto stopped = stoppedByTheEnd()) {
                context.rollback();
                (void)group.commit();
                outcome.failure = stopped;
                return;
            }
            QSet<QUuid> ids = CloudMigrator::entryIDs(chunks[i]);
            // A chunk is weighed against what the store holds: one that names an entry of the
            // chunks merged since the last save comes after their save.
            if (i > lastEdited && merged > 0 && ids.intersects(unsaved) && !save())
                return;
            merged += CloudMigrator::totalItemCount(chunks[i]);
            unsaved.unite(ids);
            (void)DataBackup::mergeEntries(chunks[i], context, deletions);
            chunks[i] = BackupPayload();
            if (i < lastEdited)
                continue;
            if (i == lastEdited)
                (void)deletions.apply(context);
            // Several chunks in one save: it writes their rows in a few long statements.
            if ((i == lastEdited || merged >= mergedPerSave || i + 1 == chunks.size()) && !save())
                return;
        }
        if (auto committed = group.commit(); !committed)
            fail(committed.error());
    });
    // The chunks saved before a failed one stay, their search copies folded.
    if (!written && !outcome.failure)
        outcome.failure = written.error().toFailure();
    return outcome;
}

} // namespace

QCoro::Task<Expected<void, Failure>> CloudMigrator::copyExtras(ModelContext& legacy, ModelContext& cloud)
{
    if (auto begun = WorkerWrite::begin(cloud); !begun) {
        const Failure failure = begun.error().toFailure();
        co_return unexpected(failure);
    }
    QFuture<ExtrasOutcome> copying = QtConcurrent::run(
        &workerPool(),
        [legacyFiles = legacy.container().configurations(), cloudFiles = cloud.container().configurations(),
         budget = audioBudget()] { return writeExtras(legacyFiles, cloudFiles, budget); });
    const ExtrasOutcome outcome = co_await copying;
    // Pages saved before a failure stay: the store is followed either way.
    WorkerWrite::end(
        cloud, {Transcription::recordType().name(), PromptVersion::recordType().name(), KeyBackup::recordType().name()},
        true);
    // The archive's names for older rows that had none, as the older store's objects keep them.
    std::vector<qint64> named(outcome.archivedNames.keyBegin(), outcome.archivedNames.keyEnd());
    std::sort(named.begin(), named.end());
    for (auto& object : legacy.fetchRows(Transcription::recordType(), named)
                            .value_or(std::vector<std::shared_ptr<PersistentModel>>())) {
        auto row = std::static_pointer_cast<Transcription>(object);
        if (!row->audioFileName)
            row->audioFileName = outcome.archivedNames.value(row->persistentModelID().rowID);
    }
    if (outcome.failure) {
        const Failure failure = *outcome.failure;
        co_return unexpected(failure);
    }
    co_return Expected<void, Failure>();
}

QCoro::Task<Expected<qint64, Failure>> CloudMigrator::copyStore(ModelContext& legacy, ModelContext& cloud)
{
    // The worker's saves take the files' write lock in turn: the saves asked meanwhile wait
    // for the end instead of for a lock on this thread.
    if (auto begun = WorkerWrite::begin(cloud); !begun) {
        const Failure failure =
            Failure::other(QStringLiteral("DataBackup.import"), begun.error().localizedDescription());
        co_return unexpected(failure);
    }
    QFuture<CopyOutcome> copying = QtConcurrent::run(
        &workerPool(),
        [legacyFiles = legacy.container().configurations(), cloudFiles = cloud.container().configurations(),
         exportedAt = Clock::now()] { return copyDocument(legacyFiles, cloudFiles, exportedAt); });
    const CopyOutcome outcome = co_await copying;
    WorkerWrite::end(cloud, DataBackup::importedTypeNames(), outcome.wrote);
    if (outcome.failure) {
        const Failure failure = *outcome.failure;
        co_return unexpected(failure);
    }
    const auto extras = co_await copyExtras(legacy, cloud);
    if (!extras) {
        const Failure failure = extras.error();
        co_return unexpected(failure);
    }
    const qint64 total = outcome.total;
    co_return total;
}

} // namespace tirn
