#pragma once

#include "sync/CloudError.h"
#include "sync/MirrorBatch.h"
#include "sync/MirrorImportJournal.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tirn {

class HybridClock;
class ModelContainer;
class PersistentModel;
class RecordType;

// One import of the other devices' batches into the store, on the mirror's worker (and of this
// device's own, when they were written from an earlier store file): reads each device's batch
// files not applied yet, keeps the latest change of each record by its clock,
// and applies what is newer than this store's own state through the worker's context, in one
// transaction that is not journaled (the imported changes must not travel back). A record's
// state only ever moves to a later clock, so batches may be applied in any order: one that
// cannot be used yet (still being written by a sync tool, unreadable, of a newer format, or
// holding records of a type this program does not know) is read again once its file changes
// or at the next start, and never holds back the ones after it.
class MirrorImporter {
public:
    using Report = std::function<void(const QString& key, const QString& message)>;

    MirrorImporter(ModelContainer& container, MirrorImportJournal& journal, HybridClock& clock, QString deviceID,
                   Report report);

    struct Result {
        std::optional<CloudError> error;
        QStringList changedTypes;
        bool retry = false; // this computer saved meanwhile: plan again
        bool more = false;  // batches were left for the next import
    };
    Result run(const QString& mirrorDir);

    // One import reads batch files up to about this much; the rest waits for the next one.
    static constexpr qint64 defaultBytesPerImport = 96LL * 1024 * 1024;

private:
    struct Loaded {
        QString device;
        qint64 sequence = 0;
        QString path;
        QString signature;
        MirrorBatch batch;
    };
    // True when batches were left for the next import.
    // This computer's own batches are read up to `ownBatchesThrough` (0: none).
    bool load(const QString& mirrorDir, const QHash<QString, MirrorImportJournal::Progress>& progress,
              qint64 ownBatchesThrough, std::vector<Loaded>& loaded);
    // Leaves a batch file for later: it is read again once it changes.
    void hold(const QString& path, const QString& fileSignature, const QString& why);
    // The progress of each device after applying `applied` (device, sequence), for the devices it changes.
    QHash<QString, MirrorImportJournal::Progress> advance(const QHash<QString, MirrorImportJournal::Progress>& progress,
                                                          const std::vector<std::pair<QString, qint64>>& applied);
    const RecordType* typeNamed(const QString& name) const;
    std::optional<QString> problem(const MirrorBatch::Change& change) const;
    // Brings a stamp dated beyond tomorrow back to now, and says so.
    void bound(MirrorBatch::Change& change, qint64 nowMs);
    static void applyValues(const RecordType& type, PersistentModel& object, const MirrorBatch::Change& change);

    ModelContainer& m_container;
    MirrorImportJournal& m_journal;
    HybridClock& m_clock;
    QString m_device;
    Report m_report;
    QHash<QString, QString> m_held; // batch files left for later, by path: the file's signature then
};

namespace mirror_importer_testing {
// Replaces the read budget of an import (0: the default).
void setBytesPerImport(qint64 bytes);
} // namespace mirror_importer_testing

} // namespace tirn
