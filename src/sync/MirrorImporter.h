#pragma once

#include "sync/CloudError.h"
#include "sync/MirrorBatch.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace tirn {

class HybridClock;
class MirrorImportJournal;
class ModelContainer;
class PersistentModel;
class RecordType;

// One import of the other devices' batches into the store, on the mirror's worker: reads the
// batch files after each device's cursor, keeps the latest change of each record by its clock,
// and applies what is newer than this store's own state through the worker's context, in one
// transaction that is not journaled (the imported changes must not travel back).
class MirrorImporter {
public:
    using Report = std::function<void(const QString& key, const QString& message)>;

    MirrorImporter(ModelContainer& container, MirrorImportJournal& journal, HybridClock& clock, QString deviceID, Report report);

    struct Result {
        std::optional<CloudError> error;
        QStringList changedTypes;
        bool retry = false;   // this computer saved meanwhile: plan again
        bool more = false;    // batches were left for the next import
    };
    Result run(const QString& mirrorDir);

    // How long a missing batch holds back the later ones of its device.
    static constexpr qint64 gapPatienceSeconds = 3600;
    // One import reads batch files up to about this much; the rest waits for the next one.
    static constexpr qint64 defaultBytesPerImport = 96LL * 1024 * 1024;

private:
    struct Loaded {
        QString device;
        MirrorBatch batch;
    };
    // True when batches were left for the next import.
    bool load(const QString& mirrorDir, std::vector<Loaded>& loaded, QHash<QString, qint64>& cursors);
    bool gapAwaitedEnough(const QString& device, qint64 missing);
    const RecordType* typeNamed(const QString& name) const;
    std::optional<QString> problem(const MirrorBatch::Change& change) const;
    static void applyValues(const RecordType& type, PersistentModel& object, const MirrorBatch::Change& change);

    ModelContainer& m_container;
    MirrorImportJournal& m_journal;
    HybridClock& m_clock;
    QString m_device;
    Report m_report;
    QHash<QString, std::pair<qint64, QDateTime>> m_gaps;   // by device: the batch awaited, since when
};

namespace mirror_importer_testing {
// Replaces the read budget of an import (0: the default).
void setBytesPerImport(qint64 bytes);
}

} // namespace tirn
