#pragma once

#include "backup/SyncEnvelopeReader.h"
#include "sync/DocumentClock.h"
#include "sync/SyncFolderDocuments.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class ModelContext;
class SecretsBackupService;

// The steps of a document sync pass, given to the controller (SyncFolderDocuments): merge the copies
// and the whole-data file other computers left in the sync folder, write this computer's data
// back when it changed, then keep the sealed key file in step. A version and a digest kept in
// the standard settings decide what to read and what to write; an empty remote file never
// wipes local data; a rollback copy is kept before remote data is applied. Once the account
// has moved to the mirrored store only the key file is kept; a move marker left by another
// computer stops every pass here.
//
// Main thread. Whole-store exports, file reads, checks and digests run on worker threads; a
// remote document (and each conflict copy) is merged as an import of a file is, a chunk at a
// time on a worker in the store's turn (`DataBackup::applyInChunks`), never held decoded whole.
class DocumentSync {
public:
    struct Hooks {
        // The correction-count purge, awaited before the data is read.
        std::function<QCoro::Task<>(ModelContext&)> purge;
        // After remote data was applied: what the new data asks of the rest of the program
        // (the on-device models of new modes). Not awaited.
        std::function<void(ModelContext&)> remoteApplied;
    };

    static inline const QString versionKey = QStringLiteral("murmelbrook.sync.version");
    static inline const QString digestKey = QStringLiteral("murmelbrook.sync.digest");

    // `backup` (may be null: no key file step) and the controller must outlive this object.
    DocumentSync(SyncFolderDocuments& controller, SecretsBackupService* backup, Hooks hooks);
    ~DocumentSync();
    DocumentSync(const DocumentSync&) = delete;
    DocumentSync& operator=(const DocumentSync&) = delete;

    // Makes this the controller's pass, and lends what the document's clock learnt to the store
    // of the controller's context, when it has one.
    void install();
    // Dates the deletions of the older store in `context` by what the whole-data document's
    // clock learnt (`DocumentClock::lendTo`), from before its first pass; a store the mirror
    // carries is left to its mirror. Main thread.
    static void lendLearntClock(ModelContext& context);
    // The pass once the controller let it run. Never fails.
    QCoro::Task<> run(SyncFolderDocuments& controller);
    // The key file step: restores the keys from the file when this computer has none, then
    // writes the keys this computer holds. Silent; never fails.
    QCoro::Task<> syncKeysFile();

private:
    struct PassError {
        bool unavailable = false;
        QString description;
    };
    // What a file's bytes were last found to hold, so that an unchanged file is not decoded
    // again: the hash of the bytes, its version and the digest of its data; and, once the file
    // was read whole with a settled stamp, that stamp and when it was taken, so that a file that
    // still has it is not read again for a while.
    struct SeenFile {
        QByteArray hash;
        qint64 version = 0;
        QString digest;
        std::optional<FileStamp> stamp;
        std::chrono::steady_clock::time_point stampedAt;
    };
    // How long a file's stamp stands for its bytes before the file is read whole again.
    static constexpr std::chrono::minutes stampTrusted{10};
    // What the local document is made of besides the records' rows: the store's commits (of
    // any connection or process), the month the statistics count, the widget layouts. Equal
    // fingerprints give equal documents, so the digest of the last export still holds.
    struct LocalFingerprint {
        QList<qint64> storeVersions;
        int month = 0;
        QByteArray layouts;
        bool readable = true; // an unreadable store version never vouches for an export
        bool operator==(const LocalFingerprint&) const = default;
    };
    struct LocalDigest {
        LocalFingerprint fingerprint;
        QString digest;
    };
    static LocalFingerprint localFingerprint(ModelContext& context);
    // The remote data file as read: nothing, or its bytes and their hash, or (`unchanged`) the
    // hash of the file last seen, which it still is by its stamp.
    struct RemoteRead {
        std::optional<PassError> error;
        std::optional<QByteArray> bytes;
        QByteArray hash;
        std::optional<FileStamp> stamp;
        bool unchanged = false;
    };
    // What a remote file holds: its version, the digest and size of its data, and a reader
    // of its data when it brings something new.
    struct RemoteData {
        qint64 version = 0;
        QString digest;
        qint64 itemCount = 0;
        std::optional<DeviceClocks> clocks;
        std::shared_ptr<SyncEnvelopeReader> reader;
    };
    // A document that says what its computers learnt of their clocks teaches this computer's
    // clock (as read now), and its deletions and edits are weighed with them; one that does not
    // is merged at this computer's own time, each edit at its date.
    void learnClocks(const std::optional<DeviceClocks>& clocks, ModelContext& context);
    // What the clock learnt dates this computer's deletions in the store (StoreClock).
    void lendClock(ModelContext& context) const;
    DataBackup::ImportChunks weighed(DataBackup::ImportChunks chunks, const std::optional<DeviceClocks>& clocks);

    QCoro::Task<Expected<void, PassError>> pull(ModelContext& context);
    // True when the remote data was applied (and announced).
    QCoro::Task<Expected<bool, PassError>> pullRemoteFile(ModelContext& context);
    QCoro::Task<bool> mergeConflictVersions(ModelContext& context);
    QCoro::Task<Expected<void, PassError>> push(ModelContext& context);
    // `byStamp`: a file that still has the stamp of the one last seen is not read again.
    QCoro::Task<RemoteRead> readRemote(bool waitForDownload, bool byStamp);
    // Checks the file on a worker, keeping its reader only when asked and when its version is
    // above `knownVersion` or its digest differs from `knownDigest`; logs a file that is no
    // envelope (it then counts as none).
    QCoro::Task<std::optional<RemoteData>> decodeRemote(QByteArray bytes, bool keepIfNew, qint64 knownVersion,
                                                        QString knownDigest);
    void remember(const QByteArray& hash, qint64 version, const QString& digest, std::optional<FileStamp> stamp);
    // A read of the file last seen, whole, gives it the stamp it was read with.
    void restamp(const RemoteRead& remote);

    SyncFolderDocuments& m_controller;
    SecretsBackupService* m_backup = nullptr;
    Hooks m_hooks;
    bool m_lastPassFailed = false; // the message shown is that failure's
    std::optional<SeenFile> m_seen;
    // Whether the pull of the pass under way found the folder's file to be `m_seen`.
    bool m_seenThisPass = false;
    std::optional<LocalDigest> m_local;
    // Read from the settings at each pass.
    std::optional<DocumentClock> m_clock;
};

} // namespace tirn
