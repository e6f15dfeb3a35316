#pragma once

#include "model/store/StoreConfiguration.h"
#include "sync/CloudError.h"
#include "sync/HybridClock.h"
#include "sync/MirrorBatch.h"
#include "sync/SyncFolder.h"

#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace tirn {

class ModelContainer;
class MirrorImportJournal;
class MirrorImporter;
class RecordType;
class SqliteDatabase;

// The mirror's work on one store file, run on one worker thread with a connection of its own
// (everything here touches the disk). Export turns the change journal into immutable batch
// files in this device's folder of the sync folder; import applies the other devices' batch
// files that came after their cursors. See CloudMirror for when each runs.
class CloudMirrorEngine {
public:
    struct Outcome {
        bool ran = true; // false: nothing to do (no event is due)
        std::optional<CloudError> error;
        QStringList changedTypes;   // record types an import wrote
        QStringList watchedFolders; // where other devices' batches appear
        bool moreToImport = false;  // an import left batches for the next one
    };

    // Batches are cut at these sizes, well below what a reader accepts.
    static constexpr int changesPerBatch = 5000;
    static constexpr qint64 bytesPerBatch = 24LL * 1024 * 1024;
    // A blob larger than this travels without its data (the record still does).
    static constexpr qint64 maxTravellingBlob = 16LL * 1024 * 1024;

    CloudMirrorEngine(StoreConfiguration store, SyncFolder folder, QString deviceID);
    ~CloudMirrorEngine();

    Outcome setUp();
    Outcome importChanges();
    Outcome exportChanges();
    // Whether an export has anything to send (journal entries, or batches not yet written).
    bool hasPendingExport();
    bool isSetUp() const { return m_setUp; }

    // The error the folder gives now, if any.
    std::optional<CloudError> folderError() const;
    // The error for a failed write into the folder, from its errno.
    static CloudError writeError(int errorNumber, const QString& what);

private:
    Expected<void, StoreError> openStore();
    // Why no step can run now (the store cannot open, the folder is not there), if so.
    std::optional<CloudError> readyError();
    std::optional<CloudError> makeOwnFolder();
    // Has the import read this computer's batches after `known` back, up to `highest`.
    Expected<void, StoreError> readOwnBatchesBack(qint64 known, qint64 highest);
    SqliteDatabase& db();
    QString ownFolder() const;
    std::optional<CloudError> flushOutbox();
    Expected<bool, StoreError> buildNextBatch();
    std::vector<std::pair<QString, SqlValue>> travellingValues(const RecordType& type,
                                                               const std::vector<SqlValue>& row);
    QStringList watchedFolders() const;
    void reportOnce(const QString& key, const QString& message);
    // Lends what the clock learnt to the store's clock (every connection of the store).
    void publishClock();

    StoreConfiguration m_store;
    SyncFolder m_folder;
    QString m_device;
    HybridClock m_clock;
    std::shared_ptr<MirrorImportJournal> m_journal;
    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<MirrorImporter> m_importer;
    bool m_setUp = false;
    QSet<QString> m_reported;
};

} // namespace tirn
