// The merge of a large document a chunk at a time, on a worker with connections of its own,
// all in one transaction; the window stays live and other saves wait for the end.
#include "backup/CloudMigratorCopy.h"
#include "backup/CloudMigratorReads.h"
#include "backup/DataBackup.h"
#include "backup/ImportDeletions.h"
#include "base/Clock.h"
#include "base/PassPool.h"
#include "base/RunEnd.h"
#include "base/SqliteDatabase.h"
#include "core/StatsSnapshot.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/PromptVersion.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"
#include "model/store/DeferredSearchText.h"
#include "model/store/ModelContainer.h"
#include "model/store/WorkerWrite.h"

#include <QCoreApplication>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

// Half the migration's chunk: the progress moves at least every few milliseconds.
static_assert(DataBackup::importChunkSize == CloudMigrator::copyChunkSize / 2);

Failure chunkedImportFailure(const StoreError& error)
{
    return Failure::other(QStringLiteral("DataBackup.import"), error.localizedDescription());
}

void addCreated(ImportSummary& sum, const ImportSummary& part)
{
    sum.prompts += part.prompts;
    sum.modes += part.modes;
    sum.notes += part.notes;
    sum.dictionary += part.dictionary;
    sum.transcriptions += part.transcriptions;
    sum.learning += part.learning;
    sum.usage += part.usage;
}

// Dictations, usage records and their aggregates: what the widgets' totals add up.
bool carriesCountedRecords(const BackupPayload& chunk)
{
    return !chunk.transcriptions.empty() || !chunk.usage.empty() || (chunk.statsBuckets && !chunk.statsBuckets->empty())
        || (chunk.usageBuckets && !chunk.usageBuckets->empty());
}

// The transaction around the whole import, one per store file.
class ImportTransaction {
public:
    explicit ImportTransaction(ModelContainer& container) : m_container(container) {}
    ~ImportTransaction() { rollback(); }

    Expected<void, StoreError> begin()
    {
        for (size_t i = 0; i < m_container.configurations().size(); ++i) {
            SqliteDatabase& db = m_container.database(int(i));
            if (auto r = db.begin(); !r)
                return r;
            m_open.push_back(int(i));
        }
        return {};
    }
    // The connections' automatic checkpoint then folds the logs into the store files, on the
    // thread that commits.
    Expected<void, StoreError> commit()
    {
        while (!m_open.empty()) {
            if (auto r = m_container.database(m_open.front()).commit(); !r)
                return r;
            m_open.erase(m_open.begin());
        }
        return {};
    }
    void rollback()
    {
        for (int index : m_open)
            m_container.database(index).rollback();
        m_open.clear();
    }

private:
    ModelContainer& m_container;
    std::vector<int> m_open;
};

// The progress of the worker, handed to the main thread's callback while the import runs.
struct ImportRelay {
    DataBackup::ImportProgress progress; // main thread only
    bool ended = false;                  // main thread only

    static void post(const std::shared_ptr<ImportRelay>& relay, qint64 done, qint64 total)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [relay, done, total] {
                if (!relay->ended && relay->progress)
                    relay->progress(done, total);
            },
            Qt::QueuedConnection);
    }
};

struct ImportOutcome {
    ImportSummary summary;
    bool counted = false; // it carried records the all-time totals count
    std::optional<StoreError> failure;
    std::optional<QString> unreadable; // a chunk that could not be read
    bool cutShort = false;             // undone because the run is ending

    // Nothing failed: what was merged is to be committed.
    bool whole() const { return !failure && !unreadable; }
};

// On a worker, over connections of its own: every chunk taken from `next`, merged and saved
// inside one transaction per store file (and let go before the next one is read), the long
// texts' search copies folded, then the commit (and the checkpoint after it). On failure
// everything is rolled back.
ImportOutcome writeImport(const std::vector<StoreConfiguration>& files, const DataBackup::ChunkSource& next,
                          qint64 total, const std::shared_ptr<ImportRelay>& relay,
                          std::shared_ptr<const DeviceClocks> clocks)
{
    ImportOutcome outcome;
    auto opened = ModelContainer::openWriter(files);
    if (!opened) {
        outcome.failure = opened.error();
        return outcome;
    }
    ModelContainer& container = **opened;
    ModelContext& context = container.mainContext();
    ImportTransaction transaction(container);
    if (auto begun = transaction.begin(); !begun)
        outcome.failure = begun.error();
    qint64 done = 0;
    // At this computer's time as the store's clock counts it, the one every road takes.
    ImportDeletions deletions(ImportDeletions::nowIn(files), clocks);
    const int tombstones = container.storeIndex(DeletionTombstone::recordType());
    if (tombstones >= 0 && !clocks)
        deletions.countAsTheMirror(DeletionRule::mirrorCountOf(container.database(tombstones)));
    while (outcome.whole()) {
        // The run is ending: the saves the import holds are to be made before the process ends,
        // so it stops between two chunks and leaves the store as it was.
        if (RunEnd::begun()) {
            outcome.failure = StoreError{StoreError::Code::saveFailed, 0,
                                         QStringLiteral("import interrompu par la fermeture de Tirn")};
            outcome.cutShort = true;
            break;
        }
        auto chunk = next();
        if (!chunk) {
            outcome.unreadable = chunk.error();
            break;
        }
        if (!*chunk)
            break;
        const qint64 size = CloudMigrator::totalItemCount(**chunk);
        outcome.counted = outcome.counted || carriesCountedRecords(**chunk);
        addCreated(outcome.summary, DataBackup::mergeEntries(**chunk, context, deletions));
        chunk = std::optional<BackupPayload>();
        if (auto saved = context.save(); !saved) {
            outcome.failure = saved.error();
            break;
        }
        done += size;
        ImportRelay::post(relay, done, total);
    }
    // The deletions against the records of the whole document, as when it is merged at once.
    if (outcome.whole()) {
        // On a store the mirror carries, each deletion goes out dated as it was made.
        const StoreClock* asMade = tombstones >= 0 && container.configuration(tombstones).journal
            ? container.configuration(tombstones).clock.get()
            : nullptr;
        auto applied = deletions.apply(
            context,
            [&context]() -> Expected<void, StoreError> {
                if (auto saved = context.save(); !saved)
                    return unexpected(saved.error());
                return {};
            },
            asMade);
        if (!applied)
            outcome.failure = applied.error();
    }
    for (size_t i = 0; i < files.size() && outcome.whole(); ++i) {
        if (auto folded =
                DeferredSearchText::refresh(container.database(int(i)), container.configuration(int(i)), false);
            !folded)
            outcome.failure = folded.error();
    }
    if (outcome.whole()) {
        if (auto committed = transaction.commit(); !committed)
            outcome.failure = committed.error();
    }
    if (!outcome.whole()) {
        context.rollback();
        transaction.rollback();
    }
    return outcome;
}

} // namespace

QStringList DataBackup::importedTypeNames()
{
    return {PromptPreset::recordType().name(),
            TranscriptionMode::recordType().name(),
            Note::recordType().name(),
            DictionaryEntry::recordType().name(),
            Transcription::recordType().name(),
            LearningSuggestion::recordType().name(),
            APIUsageRecord::recordType().name(),
            TransformationStat::recordType().name(),
            MonthlyStatsBucket::recordType().name(),
            DailyUsageBucket::recordType().name(),
            DeletionTombstone::recordType().name(),
            PromptVersion::recordType().name()};
}

DataBackup::ImportChunks DataBackup::chunkForImport(BackupPayload payload)
{
    ImportChunks cut;
    cut.layouts.widgetLayouts = std::move(payload.widgetLayouts);
    cut.layouts.widgetLayoutsUpdatedAt = payload.widgetLayoutsUpdatedAt;
    cut.total = CloudMigrator::totalItemCount(payload);
    auto chunks = std::make_shared<std::vector<BackupPayload>>(
        CloudMigrator::chunkPayload(std::move(payload), DataBackup::importChunkSize));
    cut.next = [chunks, i = size_t(0)]() mutable -> Expected<std::optional<BackupPayload>, QString> {
        if (i >= chunks->size())
            return std::optional<BackupPayload>();
        // Moved out: each chunk goes once merged.
        return std::optional<BackupPayload>(std::exchange((*chunks)[i++], BackupPayload()));
    };
    return cut;
}

QCoro::Task<Expected<ImportSummary, Failure>> DataBackup::applyInChunks(BackupPayload payload, ModelContext& context,
                                                                        ImportProgress progress)
{
    auto summary = co_await applyInChunks(chunkForImport(std::move(payload)), context, std::move(progress));
    co_return summary;
}

QCoro::Task<Expected<ImportSummary, Failure>> DataBackup::applyInChunks(ImportChunks cut, ModelContext& context,
                                                                        ImportProgress progress)
{
    ModelContainer& container = context.container();
    StorePassLock::Hold turn = co_await container.passLock().acquire();
    // What the document brings is weighed against the store with everything the user saved.
    QCoro::Task<> usersWrites = WorkerWrite::userWritesIn(context);
    co_await std::move(usersWrites);
    // The worker holds the files' write lock until its commit: the saves asked meanwhile
    // wait for the end instead, outside the import's transaction.
    if (auto begun = WorkerWrite::begin(context); !begun) {
        const Failure failure = chunkedImportFailure(begun.error());
        co_return unexpected(failure);
    }
    auto relay = std::make_shared<ImportRelay>();
    relay->progress = std::move(progress);
    // The worker lets the source (and what it reads from) go there, once the last chunk is in.
    auto source = std::make_shared<ChunkSource>(std::move(cut.next));
    cut.next = nullptr;
    QFuture<ImportOutcome> writing =
        runPass([files = container.configurations(), source, total = cut.total, relay, began = std::move(cut.began),
                 ended = std::move(cut.ended), clocks = std::move(cut.clocks)] {
            if (began)
                began();
            ImportOutcome outcome = writeImport(files, *source, total, relay, clocks);
            *source = nullptr;
            if (ended)
                ended(outcome.cutShort);
            return outcome;
        });
    source.reset();
    const ImportOutcome outcome = co_await writing;
    relay->ended = true;
    relay->progress = nullptr;

    const bool written = outcome.whole();
    WorkerWrite::end(context, importedTypeNames(), written);
    if (outcome.failure) {
        const Failure shown = chunkedImportFailure(*outcome.failure);
        co_return unexpected(shown);
    }
    if (outcome.unreadable) {
        const Failure shown = Failure::other(QStringLiteral("DataBackup.import"), *outcome.unreadable);
        co_return unexpected(shown);
    }
    applyWidgetLayouts(cut.layouts);
    // As after the dictations another computer's sync brings, the widgets' totals follow.
    if (outcome.counted)
        StatsSnapshot::requestRefresh(container);
    const ImportSummary created = outcome.summary;
    co_return created;
}

} // namespace tirn
