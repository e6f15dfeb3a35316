// The merge of a large document a chunk at a time, the window live between chunks, all in
// one transaction.
#include "backup/CloudMigratorCopy.h"
#include "backup/DataBackup.h"

#include "base/SqliteDatabase.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/ModelContainer.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/PromptVersion.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"

#include <QFile>
#include <QtConcurrent>
#include <chrono>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <unistd.h>

namespace tirn {

namespace {

using namespace std::chrono_literals;

// Half the migration's chunk: a chunk of dictations is merged and saved in a few
// milliseconds even on a busy machine.
constexpr int importChunkSize = CloudMigrator::copyChunkSize / 2;
// Chunks between two flushes of the logs to the disk.
constexpr size_t flushEveryChunks = 50;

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

// Every kind an import writes or deletes.
QStringList importedTypeNames()
{
    return {PromptPreset::recordType().name(),      TranscriptionMode::recordType().name(), Note::recordType().name(),
            DictionaryEntry::recordType().name(),   Transcription::recordType().name(),     LearningSuggestion::recordType().name(),
            APIUsageRecord::recordType().name(),    TransformationStat::recordType().name(), MonthlyStatsBucket::recordType().name(),
            DailyUsageBucket::recordType().name(),  DeletionTombstone::recordType().name(),  PromptVersion::recordType().name()};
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
    // Leaves the fold of the log it grew into the store file to `flushLogs`, on a worker.
    Expected<void, StoreError> commit()
    {
        while (!m_open.empty()) {
            SqliteDatabase& db = m_container.database(m_open.front());
            (void)db.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
            auto r = db.commit();
            (void)db.exec(QStringLiteral("PRAGMA wal_autocheckpoint=1000"));
            if (!r)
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

// On a worker: writes to the disk what the import has put in the write-ahead logs so far,
// so that the commit has little left to sync; or (`fold`) folds the logs into the store
// files without waiting for anyone, so that the next save on the main thread does not.
void flushLogsOffThread(const std::vector<StoreConfiguration>& configurations, bool fold)
{
    for (const auto& config : configurations) {
        if (fold) {
            if (auto db = SqliteDatabase::open(config.filePath))
                (void)(*db)->exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
            continue;
        }
        QFile log(config.filePath + QStringLiteral("-wal"));
        if (log.open(QIODevice::ReadOnly))
            (void)::fdatasync(log.handle());
    }
}

QCoro::Task<> flushLogs(std::vector<StoreConfiguration> configurations, bool fold)
{
    QFuture<void> flushing = QtConcurrent::run([configurations, fold] { flushLogsOffThread(configurations, fold); });
    co_await flushing;
}

} // namespace

DataBackup::ImportChunks DataBackup::chunkForImport(BackupPayload payload)
{
    ImportChunks cut;
    cut.layouts.widgetLayouts = std::move(payload.widgetLayouts);
    cut.layouts.widgetLayoutsUpdatedAt = payload.widgetLayoutsUpdatedAt;
    cut.total = CloudMigrator::totalItemCount(payload);
    cut.chunks = CloudMigrator::chunkPayload(std::move(payload), importChunkSize);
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
    // What the context already held is saved on its own, outside the import's transaction.
    if (context.hasChanges()) {
        if (auto saved = context.save(); !saved) {
            const Failure failure = chunkedImportFailure(saved.error());
            co_return unexpected(failure);
        }
    }
    const std::vector<StoreConfiguration> files = container.configurations();
    std::vector<BackupPayload>& chunks = cut.chunks;

    // A context of its own: what other code leaves pending in `context` meanwhile stays out
    // of the transaction.
    std::unique_ptr<ModelContext> own = container.makeContext();
    ImportTransaction transaction(container);
    std::optional<StoreError> failure;
    if (auto begun = transaction.begin(); !begun)
        failure = begun.error();
    ImportSummary summary;
    qint64 done = 0;
    for (size_t i = 0; i < chunks.size() && !failure; ++i) {
        const qint64 size = CloudMigrator::totalItemCount(chunks[i]);
        addCreated(summary, merge(chunks[i], *own));
        chunks[i] = BackupPayload();
        if (auto saved = own->save(); !saved) {
            failure = saved.error();
            break;
        }
        done += size;
        if (progress)
            progress(done, cut.total);
        if ((i + 1) % flushEveryChunks == 0)
            co_await flushLogs(files, false);
        else
            co_await QCoro::sleepFor(0ms);
    }
    if (!failure) {
        co_await flushLogs(files, false);
        if (auto committed = transaction.commit(); !committed)
            failure = committed.error();
    }
    QStringList types = importedTypeNames();
    types.sort();
    if (failure) {
        own->rollback();
        transaction.rollback();
        // Views that read the chunks already saved read the store again.
        container.announceSave(types);
    }
    // Objects held elsewhere take what the store now holds.
    (void)context.refreshUnchanged(types);
    if (failure) {
        const Failure shown = chunkedImportFailure(*failure);
        co_return unexpected(shown);
    }
    applyWidgetLayouts(cut.layouts);
    co_await flushLogs(files, true);
    const ImportSummary created = summary;
    co_return created;
}

} // namespace tirn
