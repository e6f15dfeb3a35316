#pragma once

#include "base/Expected.h"
#include "sync/FileStamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

class ModelContext;

// The files the document sync keeps in the sync folder's "Documents" folder, shared by the
// computers of the user through their sync tool: the whole-data file, the sealed key file and
// the marker that tells every computer the account has moved to the mirrored store. Our
// processes coordinate through a lock file there; files are replaced whole (0600), so a
// sync tool never carries half of one; what arrives is read only as a regular file of a
// bounded size.
//
// The file operations touch the disk: the asynchronous ones run it on a worker thread,
// `fileExists` and `containerDocumentsURL` block their caller briefly.
//
// The one instance (`shared`) is the document sync's controller as the settings screen sees
// it: one pass at a time, its state and last text. The pass's steps over the data are given
// by the layer that knows the data (`setPass`). Main thread.
class SyncFolderDocuments : public QObject {
    Q_OBJECT
public:
    static inline const QString dataFileName = QStringLiteral("tirn-data.json");
    static inline const QString keysFileName = QStringLiteral("tirn-keys.json");
    static inline const QString markerFileName = QStringLiteral("tirn-migrated-to-cloudkit.json");
    static inline const QString lockFileName = QStringLiteral(".tirn.lock");
    // Files larger than this are not ours (a sync folder can hold anything): every reader
    // refuses them, so no writer of ours leaves one there.
    static constexpr qint64 maxFileBytes = 512LL * 1024 * 1024;
    static constexpr int downloadWaitMs = 6000;
    static constexpr int downloadPollMs = 250;

    struct FileError {
        // No sync folder chosen, or the chosen one is not there.
        bool unavailable = false;
        QString description;
    };

    // A file as `readFileUnlessUnchanged` found it: its bytes, unless it still had the stamp it
    // was asked with (`unchanged`); its stamp, when that tells from now on whether it changed.
    struct StampedFile {
        std::optional<QByteArray> bytes;
        std::optional<FileStamp> stamp;
        bool unchanged = false;
    };

    // A copy a sync tool left beside a file when two computers changed it at once, as read.
    struct ConflictVersion {
        QString path;
        QByteArray bytes;
    };

    // This installation's sync identifier (see DeviceIdentity).
    static QString deviceID();

    // "<sync folder>/Documents", created (0700) inside an existing sync folder when missing.
    static Expected<QString, FileError> containerDocumentsURL();
    // Whether the file, or the placeholder ".<name>.icloud" that stands for it until it is
    // downloaded, is there. False without a sync folder.
    static bool fileExists(const QString& name);
    // The file's bytes; nothing when neither it nor its placeholder is there. With
    // `waitForDownload`, a file shown only by its placeholder is awaited up to 6 s.
    static QCoro::Task<Expected<std::optional<QByteArray>, FileError>> readFile(QString name, bool waitForDownload);
    // The same, but a file that still has the stamp `known` is not read: `unchanged`, no bytes.
    static QCoro::Task<Expected<StampedFile, FileError>> readFileUnlessUnchanged(QString name, bool waitForDownload,
                                                                                 std::optional<FileStamp> known);
    // Refuses, leaving the file there as it was, data larger than `fileLimit`: the readers on
    // every computer would refuse it.
    static QCoro::Task<Expected<void, FileError>> writeFile(QString name, QByteArray data);
    // The size past which a file is refused on both ways: `maxFileBytes`, or the smaller limit
    // a test sets to show what happens at it with small files (0 sets it back), or asks of the
    // program through TIRN_SYNC_FILE_LIMIT_BYTES. Any thread.
    static qint64 fileLimit();
    static void setFileLimitForTests(qint64 bytes);
    // Removes the data file; failures are ignored.
    static QCoro::Task<> deleteDataFile();
    // The conflict copies of `name` that could be read, in name order: the regular files whose
    // name is the file's stem followed by a part holding "conflict" (".sync-conflict-…",
    // " (conflicted copy …)").
    static QCoro::Task<std::vector<ConflictVersion>> conflictVersionData(QString name);
    // Removes exactly the copies given, each only while it still holds the bytes that were
    // read: a copy that arrived or changed since stays for the next pass.
    static QCoro::Task<> resolveConflicts(std::vector<ConflictVersion> merged);
    // Writes "tirn-migrated-to-cloudkit.json": schema, moment, version of the program and
    // device identifier.
    static QCoro::Task<Expected<void, FileError>> writeCloudKitMarker();

    // Keeps `document` (the whole local data, before remote data is applied over it) as
    // "rollback-<seconds>.json" in the rollback folder, and the 5 entries whose names sort
    // last. Best effort: every failure is ignored.
    static QCoro::Task<> writeRollback(QByteArray document);
    // "<data>/tirn/Documents/TirnRollback" (0700, excluded from backups).
    static QString rollbackFolder();
    static constexpr int rollbackCopiesKept = 5;

    static bool isConflictName(const QString& fileName, const QString& candidate);
    static QString placeholderName(const QString& name);

    static SyncFolderDocuments& shared();
    // Tests make their own.
    explicit SyncFolderDocuments(QObject* parent = nullptr);

    // The steps of a pass once it may run (a pass is not running, the store is not moving):
    // they set the texts and dates below. Without them a pass does nothing.
    using Pass = std::function<QCoro::Task<>(SyncFolderDocuments&)>;
    void setPass(Pass pass) { m_pass = std::move(pass); }
    // The store's main context; it must outlive its use here.
    void setContext(ModelContext* context) { m_context = context; }
    ModelContext* context() const { return m_context; }

    // One pass; a call while one runs, without a context, or while the store moves, returns
    // at once and changes nothing. Never fails: errors end in `lastMessage`.
    QCoro::Task<> syncNow();

    bool isSyncing() const { return m_isSyncing; }
    std::optional<QDateTime> lastSyncedAt() const { return m_lastSyncedAt; }
    QString lastMessage() const { return m_lastMessage; }
    bool lockedByCloudKitMigration() const { return m_locked; }
    void setLastSyncedAt(const std::optional<QDateTime>& date);
    void setLastMessage(const QString& text);
    void setLockedByCloudKitMigration(bool locked);

Q_SIGNALS:
    void isSyncingChanged();
    void lastSyncedAtChanged();
    void lastMessageChanged();
    void lockedByCloudKitMigrationChanged();

private:
    void setSyncing(bool syncing);

    Pass m_pass;
    ModelContext* m_context = nullptr;
    bool m_isSyncing = false;
    std::optional<QDateTime> m_lastSyncedAt;
    QString m_lastMessage;
    bool m_locked = false;
};

} // namespace tirn
