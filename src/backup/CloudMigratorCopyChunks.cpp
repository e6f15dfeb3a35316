/*
 * Cuts one exchange document into smaller ones to be merged in turn, and measures a document by
 * its set of record ids and by its number of records. Each piece starts without entries and
 * receives lists moved out of the source, so a caller that moves its document in must take ids or
 * counts beforehand.
 */
#include "backup/CloudMigratorCopy.h"
#include "backup/DataBackup.h"

namespace tirn {

namespace {

template <typename T>
qint64 countOf(const std::optional<std::vector<T>>& list)
{
    return list ? qint64(list->size()) : 0;
}

template <typename E>
void addIDs(const std::vector<E>& entries, QSet<QUuid>& ids)
{
    for (const E& e : entries)
        ids.insert(e.id);
}

// An absent list adds nothing; a present one goes through the overload above.
template <typename E>
void addIDs(const std::optional<std::vector<E>>& entries, QSet<QUuid>& ids)
{
    if (entries)
        addIDs(*entries, ids);
}

} // namespace

QSet<QUuid> CloudMigrator::entryIDs(const BackupPayload& p)
{
    // An id met twice is held once, so the set can be smaller than `totalItemCount`.
    QSet<QUuid> ids;
    addIDs(p.prompts, ids);
    addIDs(p.modes, ids);
    addIDs(p.notes, ids);
    addIDs(p.dictionary, ids);
    addIDs(p.transcriptions, ids);
    addIDs(p.learning, ids);
    addIDs(p.usage, ids);
    addIDs(p.transformStats, ids);
    addIDs(p.statsBuckets, ids);
    addIDs(p.usageBuckets, ids);
    if (p.tombstones)
        for (const auto& t : *p.tombstones)
            ids.insert(t.recordID);
    return ids;
}

BackupPayload CloudMigrator::emptyChunk(const BackupPayload& payload)
{
    BackupPayload chunk;
    // Schema and app are fixed values. Only the date is read from `payload`, so `chunkPayload` can
    // go on calling this after moving lists out of it.
    chunk.schema = 1;
    chunk.app = QStringLiteral("Tirn");
    chunk.exportedAt = payload.exportedAt;
    return chunk;
}

std::vector<BackupPayload> CloudMigrator::chunkPayload(BackupPayload payload, int size)
{
    std::vector<BackupPayload> chunks;
    BackupPayload first = CloudMigrator::emptyChunk(payload);
    first.prompts = std::move(payload.prompts);
    first.modes = std::move(payload.modes);
    first.dictionary = std::move(payload.dictionary);
    first.tombstones = std::move(payload.tombstones);
    chunks.push_back(std::move(first));

    BackupPayload notes = CloudMigrator::emptyChunk(payload);
    notes.notes = std::move(payload.notes);
    chunks.push_back(std::move(notes));

    // With a size of 200, 450 dictations give runs of 200, 200 and 50. No dictation gives no
    // chunk, whereas the first two chunks and the last are pushed even when empty.
    for (auto& run : chunked(std::move(payload.transcriptions), size)) {
        BackupPayload chunk = CloudMigrator::emptyChunk(payload);
        chunk.transcriptions = std::move(run);
        chunks.push_back(std::move(chunk));
    }
    for (auto& run : chunked(std::move(payload.learning), size)) {
        BackupPayload chunk = CloudMigrator::emptyChunk(payload);
        chunk.learning = std::move(run);
        chunks.push_back(std::move(chunk));
    }
    // Widened before multiplying, so a large `size` cannot overflow an int.
    for (auto& run : chunked(std::move(payload.usage), qsizetype(size) * 2)) {
        BackupPayload chunk = CloudMigrator::emptyChunk(payload);
        chunk.usage = std::move(run);
        chunks.push_back(std::move(chunk));
    }
    for (auto& run :
         chunked(std::move(payload.transformStats).value_or(std::vector<TransformStatDTO>()), qsizetype(size) * 4)) {
        BackupPayload chunk = CloudMigrator::emptyChunk(payload);
        chunk.transformStats = std::move(run);
        chunks.push_back(std::move(chunk));
    }

    BackupPayload buckets = CloudMigrator::emptyChunk(payload);
    buckets.statsBuckets = std::move(payload.statsBuckets);
    buckets.usageBuckets = std::move(payload.usageBuckets);
    chunks.push_back(std::move(buckets));
    return chunks;
}

qint64 CloudMigrator::totalItemCount(const BackupPayload& payload)
{
    // A list that `DataBackup::itemCount` already covers must not be added here, or it would count
    // twice.
    return DataBackup::itemCount(payload) + countOf(payload.tombstones) + countOf(payload.transformStats)
        + countOf(payload.statsBuckets) + countOf(payload.usageBuckets);
}

} // namespace tirn
