#pragma once

#include "backup/BackupPayload.h"
#include "base/Expected.h"
#include "base/Failure.h"

#include <QSet>
#include <QUuid>
#include <QtGlobal>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

class ModelContext;
class Transcription;

// The copy of the older store into the synced one: the exchange document in chunks
// merged one after another, then what the document does not carry (the fields it leaves
// out, the dictations still waiting for the offline queue, prompt versions, key backups and
// the audio of the latest dictations).
namespace CloudMigrator {

// The chunk size both the move and the final drain use.
constexpr int copyChunkSize = 200;

// Consecutive runs of at most `size` items, in order; none for no item, one run of all of
// them for a size below 1.
template <typename T>
std::vector<std::vector<T>> chunked(std::vector<T> items, qsizetype size)
{
    std::vector<std::vector<T>> runs;
    if (items.empty())
        return runs;
    if (size < 1)
        return {std::move(items)};
    for (size_t start = 0; start < items.size(); start += size_t(size))
        runs.emplace_back(
            std::make_move_iterator(items.begin() + qsizetype(start)),
            std::make_move_iterator(items.begin() + qsizetype(std::min(start + size_t(size), items.size()))));
    return runs;
}

// The document as ordered chunks: prompts, modes, dictionary and tombstones; notes;
// dictations by `size`; suggestions by `size`; usage records by 2 × `size`; correction
// counts by 4 × `size`; the monthly and daily aggregates. Neither the totals nor the widget
// layouts travel. The entries are moved out of `payload`.
std::vector<BackupPayload> chunkPayload(BackupPayload payload, int size);
// A chunk of `payload` without entries: its schema, app and date.
BackupPayload emptyChunk(const BackupPayload& payload);
// Every record the document offers, those of the optional lists included.
qint64 totalItemCount(const BackupPayload& payload);

// The ids of every entry the document carries (a tombstone's the record's it names).
QSet<QUuid> entryIDs(const BackupPayload& payload);

// A new record with the 30 copied fields of `legacy` (its id, dates and audio included),
// its own `dedupSalt`, and no transform layer. Not inserted.
std::shared_ptr<Transcription> cloneTranscription(const Transcription& legacy);

// What the document leaves out, newest dictations first: their sending flag and archive
// name, the completion of a dictation the cloud store still has as waiting, the dictations
// still waiting (with their id and audio), the audio of the latest dictations that lack it
// ("murmelbrook.retention.audioCount": absent 20, negative all, 0 none), prompt versions
// of presets the cloud store holds, and key backups. Adds nothing twice when run again.
// All of it runs on a worker, over a reader of the older store's files and a writer of the
// cloud store's: the dictations planned from the two stores' files, handled a few hundred at a
// time, each page saved (in groups, `SaveGroup`), audio files read. The saves of the cloud container's contexts
// asked meanwhile wait for the end; its objects then take what the store holds. Fails with a
// save's error (nothing of the failed step is kept), or when the older store cannot be read.
// Main thread.
QCoro::Task<Expected<void, Failure>> copyExtras(ModelContext& legacy, ModelContext& cloud);

// The whole copy: the document of the older store's files (a kind that cannot be read fails
// the copy), merged chunk by chunk into the cloud store's files and saved every few chunks,
// all on a worker as in `copyExtras` (a save that fails leaves nothing of itself, those
// before it stay), then `copyExtras`. Returns the number of records the document offered. Main thread.
QCoro::Task<Expected<qint64, Failure>> copyStore(ModelContext& legacy, ModelContext& cloud);

} // namespace CloudMigrator

} // namespace tirn
