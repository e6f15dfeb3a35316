#pragma once

#include "sync/CloudError.h"
#include "sync/MirrorBatch.h"
#include "sync/MirrorImportJournal.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tirn {

class HybridClock;
class MirrorDeletions;
class ModelContainer;
class PersistentModel;
class RecordType;

// One import of the other devices' batches into the store, on the mirror's worker (and of this
// device's own, when they were written from an earlier store file): reads each device's batch
// files not applied yet, one at a time and a page of changes at a time (a batch file is read
// once whole to be checked, then again page by page: what is held is one page, however large
// the batches or their texts), keeps the latest change of each record of the page by its
// clock, and applies what is newer than this store's own state through the worker's context,
// each page in a transaction of its own that is not journaled (the imported changes must not
// travel back); the page that ends a batch records it as applied. A record's state only ever
// moves to a later clock, so batches (and pages) may be applied in any order, and a page
// applied twice changes nothing the second time: one that cannot be used yet (still being
// written by a sync tool, unreadable, of a newer format, or holding records of a type this
// program does not know) is read again once its file changes or at the next start, and never
// holds back the ones after it.
class MirrorImporter {
public:
    using Report = std::function<void(const QString& key, const QString& message)>;

    MirrorImporter(ModelContainer& container, MirrorImportJournal& journal, HybridClock& clock, QString deviceID,
                   Report report);

    struct Result {
        std::optional<CloudError> error;
        QStringList changedTypes; // written by the pages committed, whatever came after them
        bool retry = false;       // this computer saved meanwhile: plan again
        bool more = false;        // batches were left for the next import
    };
    Result run(const QString& mirrorDir);

    // One import reads batch files up to about this much; the rest waits for the next one.
    static constexpr qint64 defaultBytesPerImport = 96LL * 1024 * 1024;
    // A page ends at this many changes or once its changes' text reaches this size, whichever
    // comes first: few enough commits, and little held at once whatever the texts' length.
    static constexpr qint64 defaultChangesPerPage = 5000;
    static constexpr qint64 bytesPerPage = 8LL * 1024 * 1024;

private:
    struct Pending {
        QString device;
        qint64 sequence = 0;
        QString path;
    };
    // What the pages of one batch found that its report tells.
    struct Tally {
        QStringList unknownTypes;
        QStringList refusedWhy;
        int refused = 0;
        int older = 0; // changes older than this store's version, left out
        QStringList olderExamples;
    };
    // What the pages of one import share.
    struct Pass {
        QHash<QString, MirrorImportJournal::Progress> progress;
        std::vector<CloudError::ItemError> rejected;
        // Rows whose unsent change here a newer one from elsewhere already replaced in this
        // import: a later page does not weigh that change again.
        QSet<QString> replacedSaves;
        qint64 wallMs = 0;         // this computer's time when the import began
        qint64 nowMs = 0;          // the same as the clock counts it
        qint64 writerOffsetMs = 0; // how far the writer of the batch being read moved its time
    };
    // The batch files not applied yet, device by device, in sequence order. This computer's
    // own batches are listed up to `ownBatchesThrough` (0: none).
    std::vector<Pending> pending(const QString& mirrorDir, qint64 ownBatchesThrough,
                                 const QHash<QString, MirrorImportJournal::Progress>& progress);
    // Applies one page of a batch's changes in a transaction of its own; `ending`: the batch
    // when this is its last page (recorded as applied unless it holds a type this program
    // does not know). False when the import stops here (`result` says why).
    bool applyPage(std::vector<MirrorBatch::Change>& changes, const Pending* ending, Pass& pass, Tally& tally,
                   Result& result);
    void reportBatch(const Pending& batch, Tally& tally);
    // Leaves a batch file for later: it is read again once it changes.
    void hold(const QString& path, const QString& fileSignature, const QString& why);
    // The progress of each device after applying `applied` (device, sequence), for the devices it changes.
    QHash<QString, MirrorImportJournal::Progress> advance(const QHash<QString, MirrorImportJournal::Progress>& progress,
                                                          const std::vector<std::pair<QString, qint64>>& applied);
    const RecordType* typeNamed(const QString& name) const;
    std::optional<QString> problem(const MirrorBatch::Change& change) const;
    // Says so of a change dated beyond tomorrow. Its stamp stays as it is: bringing it back to
    // each computer's own time at its own import would give the same version another stamp on
    // each, and the computers would then order the edits made after it differently.
    void noteFuture(const MirrorBatch::Change& change, qint64 nowMs);
    // Counts, for the batch's report, a change left out as older than `kept`, the version here.
    static void noteOlder(Tally& tally, const MirrorBatch::Change& change, const QString& kept);
    // Removes the records here a tombstone of the page deletes (sync/MirrorDeletions), their
    // mirror state kept as deleted at the clock they had.
    Expected<void, StoreError> removeCovered(const MirrorDeletions& deletions, MirrorImportJournal::Plan& plan,
                                             QStringList& changedTypes);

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
// Replaces the changes of a page (0: the default).
void setChangesPerPage(qint64 changes);
} // namespace mirror_importer_testing

} // namespace tirn
