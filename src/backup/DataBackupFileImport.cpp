// The import of a document file: checked whole on a worker, then merged a chunk at a time
// as its chunks are read back from the file.
#include "backup/BackupDocumentReader.h"
#include "backup/DataBackup.h"
#include "backup/InterruptedImportMark.h"
#include "base/Clock.h"
#include "base/Localization.h"
#include "base/PassPool.h"
#include "model/DeletionTombstone.h"
#include "model/store/ModelContainer.h"
#include "sync/DocumentClock.h"
#include "sync/SyncFolderDocuments.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

Failure fileReadFailure(const QString& description)
{
    return Failure::other(QStringLiteral("DataBackup.import"), description);
}

// The file checked whole and left open for the import to read its chunks back from.
Expected<std::shared_ptr<BackupDocumentReader>, Failure> openDocument(const QString& path)
{
    // A FIFO or a device would hold the import on its read: only regular files are read.
    if (!QFileInfo(path).isFile())
        return unexpected(
            fileReadFailure(L("Ce fichier ne peut pas être importé : ce n'est pas un fichier ordinaire.")));
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return unexpected(fileReadFailure(file->errorString()));
    constexpr qint64 megabyte = 1024 * 1024;
    if (file->size() > DataBackup::maxImportFileBytes)
        return unexpected(fileReadFailure(
            L("Ce fichier est trop volumineux pour être importé (%1 Mo ; au plus %2 Mo). Rien n'a été modifié.")
                .arg((file->size() + megabyte - 1) / megabyte)
                .arg(DataBackup::maxImportFileBytes / megabyte)));
    auto reader = BackupDocumentReader::open(std::move(file), DataBackup::importChunkSize);
    if (!reader)
        return unexpected(fileReadFailure(reader.error()));
    return std::shared_ptr<BackupDocumentReader>(std::move(*reader));
}

// On the older store, what the whole-data document's clock knows of the computers that edited
// the records held here (this one's included), as its own merge weighs them; none on a store the
// mirror carries, whose import weighs them as the mirror does.
std::shared_ptr<const DeviceClocks> olderStoreClocks(ModelContext& context)
{
    const ModelContainer& container = context.container();
    const int tombstones = container.storeIndex(DeletionTombstone::recordType());
    if (tombstones < 0 || container.configuration(tombstones).journal)
        return nullptr;
    return std::make_shared<const DeviceClocks>(
        DocumentClock(SyncFolderDocuments::deviceID()).written(Clock::now().toMSecsSinceEpoch()));
}

} // namespace

QCoro::Task<Expected<ImportSummary, Failure>> DataBackup::importFile(QString path, ModelContext& context)
{
    ImportProgress none;
    auto summary = co_await importFile(std::move(path), context, std::move(none));
    co_return summary;
}

QCoro::Task<Expected<ImportSummary, Failure>> DataBackup::importFile(QString path, ModelContext& context,
                                                                     ImportProgress progress)
{
    // Checked on a worker; its chunks are then read on the import's worker as it merges them.
    using Opened = Expected<std::shared_ptr<BackupDocumentReader>, Failure>;
    QFuture<Opened> future = runPass([path] { return openDocument(path); });
    Opened opened = co_await future;
    future = QFuture<Opened>();
    if (!opened) {
        const Failure failure = opened.error();
        co_return unexpected(failure);
    }
    std::shared_ptr<BackupDocumentReader> reader = std::move(*opened);
    ImportChunks chunks;
    chunks.total = reader->total();
    chunks.layouts.widgetLayouts = reader->header().widgetLayouts;
    chunks.layouts.widgetLayoutsUpdatedAt = reader->header().widgetLayoutsUpdatedAt;
    chunks.next = [reader] { return reader->next(); };
    // From its first chunk until the import is over, its mark says it runs; an import the
    // run's end undoes leaves it for the next launch.
    chunks.began = [name = QFileInfo(path).fileName()] { (void)InterruptedImportMark::leave(name); };
    chunks.ended = [](bool cutShort) {
        if (!cutShort)
            InterruptedImportMark::remove();
    };
    reader.reset();
    chunks.clocks = olderStoreClocks(context);
    auto summary = co_await applyInChunks(std::move(chunks), context, std::move(progress));
    co_return summary;
}

} // namespace tirn
