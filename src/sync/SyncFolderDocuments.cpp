/*
 * Reads, replaces and prunes the documents in the sync folder, and runs the sync pass one at a
 * time. The asynchronous methods copy their arguments into a lambda, run a blocking function whose
 * name ends in `Now` away from the caller, and resume with its result. Those that work in the sync
 * folder first resolve it through `containerDocumentsURL`, then hold the folder's lock file:
 * shared to read, exclusive to replace or remove. Rollback copies go to a local folder instead and
 * take no lock. `syncNow` is separate from all this: it guards and runs the steps given by
 * `setPass`.
 */
#include "sync/SyncFolderDocuments.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DeviceIdentity.h"
#include "base/Localization.h"
#include "base/Observable.h"
#include "base/PassPool.h"
#include "base/WorkerPool.h"
#include "sync/CloudMigrator.h"
#include "sync/FolderLock.h"
#include "sync/SyncFileIO.h"
#include "sync/SyncFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <qcoro/qcorofuture.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tirn {

namespace {

using FileError = SyncFolderDocuments::FileError;

// The `true` sets `unavailable`, by which a caller tells an absent sync folder from a failed
// operation; `documentsErrnoFailure` leaves it false.
FileError documentsUnavailable()
{
    return FileError{true, QStringLiteral("sync folder unavailable")};
}

// Zero means no test limit. Atomic because `fileLimit` is called from worker threads while a test
// may set it from its own.
std::atomic<qint64> documentsLimitForTests{0};

FileError documentsErrnoFailure(int number)
{
    return FileError{false, SyncFileIO::errnoText(number)};
}

QString documentsLockPath(const QString& folder)
{
    return QDir(folder).filePath(SyncFolderDocuments::lockFileName);
}

// `lstat` sees the entry itself, so a link leading nowhere counts as present. Any failure of the
// call counts as absent.
bool documentEntryExists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The regular file's identity and bytes must still be those read before it may go.
bool conflictCopyUnchanged(const QString& path, const QByteArray& bytes)
{
    auto now = SyncFileIO::readRegular(path, SyncFolderDocuments::fileLimit());
    // A copy that can no longer be read counts as changed, so it is kept.
    return now && *now == bytes;
}

using StampedFile = SyncFolderDocuments::StampedFile;

// The regular file at `path`, unless it still has the stamp `known`; its stamp kept only when
// it held still while it was read and had settled before.
Expected<StampedFile, QString> readStamped(const QString& path, const std::optional<FileStamp>& known, bool* missing)
{
    auto file = SyncFileIO::openRegular(path, SyncFolderDocuments::fileLimit(), missing);
    if (!file)
        return unexpected(file.error());
    // The stamp comes from the open handle and not from the path, so it describes the very file
    // being read even if another one takes its name meanwhile.
    const std::optional<FileStamp> before = FileStamp::ofOpen(int((*file)->handle()));
    // `known` must be tested first: two empty optionals compare equal, and a file without a stamp
    // would otherwise pass for unchanged without ever having been read.
    if (known && before == known)
        return StampedFile{std::nullopt, before, true};
    // Taken before the bytes, so that `settledAt` judges the file as it was when the read began,
    // however long the read takes.
    const qint64 readAt = FileStamp::wallNowNs();
    auto bytes = SyncFileIO::readOpened(**file, SyncFolderDocuments::fileLimit());
    if (!bytes)
        return unexpected(bytes.error());
    const std::optional<FileStamp> after = FileStamp::ofOpen(int((*file)->handle()));
    // If the stamp says 1000 bytes and 800 were read, the bytes are still returned but without a
    // stamp. The caller then has nothing to pass as `known`, and the next call reads the file in
    // full.
    const bool held = before && after == before && before->size == bytes->size() && before->settledAt(readAt);
    return StampedFile{std::move(*bytes), held ? before : std::nullopt, false};
}

// Blocks for the wait and the read, so it belongs on a worker thread. An absent file is a success
// with no bytes and `unchanged` false; an error means the folder or the file could not be used.
Expected<StampedFile, FileError> readDocumentNow(const QString& name, bool waitForDownload,
                                                 const std::optional<FileStamp>& known)
{
    auto folder = SyncFolderDocuments::containerDocumentsURL();
    if (!folder)
        return unexpected(folder.error());
    const QString path = QDir(*folder).filePath(name);
    // Both answers are taken before the wait because they decide later what a missing file means.
    const bool hadFile = documentEntryExists(path);
    const bool hadPlaceholder = documentEntryExists(QDir(*folder).filePath(SyncFolderDocuments::placeholderName(name)));
    if (!hadFile && !hadPlaceholder)
        return StampedFile{};
    // A sync tool has no download to start: the file is current once it is there.
    if (waitForDownload && !hadFile) {
        QElapsedTimer waited;
        waited.start();
        // The lock is not held yet, so our writers are free to bring the file in during the wait.
        // With 6000 ms and steps of 250 ms this makes about 24 looks at most; when time runs out,
        // the read below finds out whether the file came.
        while (waited.elapsed() < SyncFolderDocuments::downloadWaitMs && !documentEntryExists(path))
            QThread::msleep(SyncFolderDocuments::downloadPollMs);
    }
    bool missing = false;
    // Holds an error until the locked block assigns it; the block is there to release the lock as
    // soon as the read ends.
    Expected<StampedFile, QString> read = unexpected(QString());
    {
        FolderLock lock(documentsLockPath(*folder), FolderLock::Mode::shared);
        read = readStamped(path, known, &missing);
    }
    if (read)
        return std::move(*read);
    // With a placeholder the file exists somewhere but has not arrived, so it must not be reported
    // as absent: a caller could take that for a folder without data. Without one, the file
    // vanished after the first look, which is the same as never having been there.
    if (missing) {
        if (hadPlaceholder)
            return unexpected(documentsUnavailable());
        return StampedFile{};
    }
    return unexpected(FileError{false, read.error()});
}

Expected<void, FileError> writeDocumentNow(const QString& name, const QByteArray& data)
{
    // Checked before the folder is touched. Data of exactly the limit passes; one byte more is
    // refused.
    if (const qint64 limit = SyncFolderDocuments::fileLimit(); data.size() > limit)
        return unexpected(FileError{false,
                                    QStringLiteral("trop volumineux pour être lu par les autres appareils (%1 "
                                                   "octets, au plus %2) : le dossier garde le fichier précédent")
                                        .arg(data.size())
                                        .arg(limit)});
    auto folder = SyncFolderDocuments::containerDocumentsURL();
    if (!folder)
        return unexpected(folder.error());
    // Taken before the replacement, so that none of our readers holding the shared lock is at work
    // while the file changes.
    FolderLock lock(documentsLockPath(*folder), FolderLock::Mode::exclusive);
    if (const int failure = SyncFileIO::writeAtomically(*folder, name, data))
        return unexpected(documentsErrnoFailure(failure));
    return {};
}

// Does not report its outcome: a missing folder or file ends like a successful removal. A
// placeholder of the same name is left alone, and `fileExists` still answers true for it.
void deleteDocumentNow(const QString& name)
{
    auto folder = SyncFolderDocuments::containerDocumentsURL();
    if (!folder)
        return;
    FolderLock lock(documentsLockPath(*folder), FolderLock::Mode::exclusive);
    ::unlink(QFile::encodeName(QDir(*folder).filePath(name)).constData());
}

std::vector<SyncFolderDocuments::ConflictVersion> conflictCopiesNow(const QString& name)
{
    std::vector<SyncFolderDocuments::ConflictVersion> found;
    auto folder = SyncFolderDocuments::containerDocumentsURL();
    if (!folder)
        return found;
    FolderLock lock(documentsLockPath(*folder), FolderLock::Mode::shared);
    QStringList names = QDir(*folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // Ordered by plain string comparison, so the order of the copies depends on their names alone.
    std::sort(names.begin(), names.end());
    for (const QString& candidate : names) {
        if (!SyncFolderDocuments::isConflictName(name, candidate))
            continue;
        const QString path = QDir(*folder).filePath(candidate);
        // A copy that cannot be read is skipped. It is then missing from the list that goes to
        // `resolveConflictCopiesNow`, which therefore never removes it.
        if (auto bytes = SyncFileIO::readRegular(path, SyncFolderDocuments::fileLimit()))
            found.push_back({path, std::move(*bytes)});
    }
    return found;
}

void resolveConflictCopiesNow(const std::vector<SyncFolderDocuments::ConflictVersion>& merged)
{
    // Leaves before `containerDocumentsURL`, which would create the folder for nothing.
    if (merged.empty())
        return;
    auto folder = SyncFolderDocuments::containerDocumentsURL();
    if (!folder)
        return;
    FolderLock lock(documentsLockPath(*folder), FolderLock::Mode::exclusive);
    // For "/s/Documents", the path "/s/Documents/a.json" passes and "/s/Documents/b/a.json" does
    // not. Paths read before the user chose another root fail here too.
    const QString inside = *folder + QLatin1Char('/');
    for (const auto& version : merged) {
        // Only copies of this folder, and only as they were read.
        if (!version.path.startsWith(inside) || version.path.mid(inside.size()).contains(QLatin1Char('/')))
            continue;
        if (conflictCopyUnchanged(version.path, version.bytes))
            ::unlink(QFile::encodeName(version.path).constData());
    }
}

void writeRollbackNow(const QByteArray& document, qint64 seconds)
{
    // The name holds whole seconds, so two calls within the same second use the same file name.
    const QString folder = SyncFolderDocuments::rollbackFolder();
    if (!AppPaths::ensureDir(folder, true))
        return;
    AppPaths::excludeFromBackups(folder);
    (void)SyncFileIO::writeAtomically(folder, QStringLiteral("rollback-%1.json").arg(seconds), document);
    // Listed after the write, so the new copy counts among those kept. The pruning runs even when
    // the write failed.
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The tag that keeps backup tools out is no copy of the data.
    entries.removeAll(QStringLiteral("CACHEDIR.TAG"));
    if (entries.size() <= SyncFolderDocuments::rollbackCopiesKept)
        return;
    // Text order is age order as long as the numbers of seconds have the same count of digits.
    // With 7 entries and 5 kept, indexes 0 and 1 go, the two oldest.
    std::sort(entries.begin(), entries.end());
    for (qsizetype i = 0; i < entries.size() - SyncFolderDocuments::rollbackCopiesKept; ++i)
        ::unlink(QFile::encodeName(QDir(folder).filePath(entries[i])).constData());
}

} // namespace

QString SyncFolderDocuments::deviceID()
{
    return DeviceIdentity::deviceID();
}

Expected<QString, SyncFolderDocuments::FileError> SyncFolderDocuments::containerDocumentsURL()
{
    const SyncFolder folder = SyncFolder::standard();
    const auto root = folder.root();
    // Tested before anything is created, so a root that is not there is reported as unavailable
    // and not as a failed creation.
    if (!root || !QFileInfo(*root).isDir())
        return unexpected(documentsUnavailable());
    const QString documents = folder.documentsDir();
    if (const int failure = folder.createInside(documents)) {
        // The root went away between the test and the creation.
        if (failure == ENOENT)
            return unexpected(documentsUnavailable());
        return unexpected(documentsErrnoFailure(failure));
    }
    return documents;
}

bool SyncFolderDocuments::fileExists(const QString& name)
{
    // Resolving the folder also creates "Documents" when it is missing, so even this question may
    // write to the disk.
    auto folder = containerDocumentsURL();
    if (!folder)
        return false;
    return documentEntryExists(QDir(*folder).filePath(name))
        || documentEntryExists(QDir(*folder).filePath(placeholderName(name)));
}

QCoro::Task<Expected<std::optional<QByteArray>, SyncFolderDocuments::FileError>> SyncFolderDocuments::readFile(
    QString name, bool waitForDownload)
{
    // Without a known stamp the answer is never `unchanged`, so here a result without bytes can
    // only mean that the file is absent.
    QCoro::Task<Expected<StampedFile, FileError>> reading =
        readFileUnlessUnchanged(std::move(name), waitForDownload, std::nullopt);
    Expected<StampedFile, FileError> read = co_await std::move(reading);
    Expected<std::optional<QByteArray>, FileError> result = unexpected(FileError{});
    if (read)
        result = std::move(read->bytes);
    else
        result = unexpected(read.error());
    co_return result;
}

QCoro::Task<Expected<SyncFolderDocuments::StampedFile, SyncFolderDocuments::FileError>>
SyncFolderDocuments::readFileUnlessUnchanged(QString name, bool waitForDownload, std::optional<FileStamp> known)
{
    // Captured by value: the work may still be running on its thread after this coroutine and its
    // parameters are gone.
    auto work = [name, waitForDownload, known] { return readDocumentNow(name, waitForDownload, known); };
    QFuture<Expected<StampedFile, FileError>> future = runPass(work);
    // Waited for first, because `takeResult` blocks the calling thread while the result is not
    // ready.
    co_await future;
    // Taken out of the future: its result store, freed later by the watcher of the wait,
    // holds no second reference to a file that may be a whole history.
    auto result = future.takeResult();
    co_return result;
}

QCoro::Task<Expected<void, SyncFolderDocuments::FileError>> SyncFolderDocuments::writeFile(QString name,
                                                                                           QByteArray data)
{
    // Copying a QByteArray shares its buffer, so a large document is not duplicated for the
    // worker.
    auto work = [name, data] { return writeDocumentNow(name, data); };
    QFuture<Expected<void, FileError>> future = runPass(work);
    auto result = co_await future;
    co_return result;
}

qint64 SyncFolderDocuments::fileLimit()
{
    // Looked at on every call, ahead of the value kept below, so a test can change the limit at
    // any moment. Relaxed order is enough, as no other data depends on this number.
    const qint64 forTests = documentsLimitForTests.load(std::memory_order_relaxed);
    if (forTests > 0)
        return forTests;
    // Read once: the limit holds for the whole run, on both ways.
    static const qint64 asked = [] {
        bool isNumber = false;
        const qint64 bytes = qEnvironmentVariable("TIRN_SYNC_FILE_LIMIT_BYTES").toLongLong(&isNumber);
        // "1000" gives 1000; text that is no number, zero, a negative number or anything from
        // `maxFileBytes` up gives `maxFileBytes`. The variable can lower the limit but not raise
        // it.
        return isNumber && bytes > 0 && bytes < maxFileBytes ? bytes : maxFileBytes;
    }();
    return asked;
}

void SyncFolderDocuments::setFileLimitForTests(qint64 bytes)
{
    documentsLimitForTests.store(bytes, std::memory_order_relaxed);
}

QCoro::Task<> SyncFolderDocuments::deleteDataFile()
{
    auto work = [] { deleteDocumentNow(dataFileName); };
    QFuture<void> future = QtConcurrent::run(&workerPool(), work);
    co_await future;
}

QCoro::Task<std::vector<SyncFolderDocuments::ConflictVersion>> SyncFolderDocuments::conflictVersionData(QString name)
{
    auto work = [name] { return conflictCopiesNow(name); };
    QFuture<std::vector<ConflictVersion>> future = runPass(work);
    auto result = co_await future;
    co_return result;
}

QCoro::Task<> SyncFolderDocuments::resolveConflicts(std::vector<ConflictVersion> merged)
{
    // The bytes travel with the paths because each copy is compared with them again just before
    // its removal.
    auto work = [merged] { resolveConflictCopiesNow(merged); };
    QFuture<void> future = runPass(work);
    co_await future;
}

QCoro::Task<Expected<void, SyncFolderDocuments::FileError>> SyncFolderDocuments::writeCloudKitMarker()
{
    const QString version = QStringLiteral(TIRN_VERSION);
    QJsonObject marker; // keys come out sorted
    marker.insert(QStringLiteral("schema"), 1);
    // In UTC, so that moments written by computers in different time zones can be compared.
    marker.insert(QStringLiteral("migratedAt"), Clock::now().toUTC().toString(Qt::ISODateWithMs));
    marker.insert(QStringLiteral("appVersion"), version.isEmpty() ? QStringLiteral("?") : version);
    marker.insert(QStringLiteral("deviceID"), deviceID());
    const QByteArray bytes = QJsonDocument(marker).toJson(QJsonDocument::Indented);
    // Goes through `writeFile`, and so under the same lock and size limit as the other documents.
    QCoro::Task<Expected<void, FileError>> writing = writeFile(markerFileName, bytes);
    auto written = co_await std::move(writing);
    co_return written;
}

QCoro::Task<> SyncFolderDocuments::writeRollback(QByteArray document)
{
    // Taken before the work is queued, so the name tells when the copy was asked for and not when
    // a worker got to it.
    const qint64 seconds = Clock::now().toSecsSinceEpoch();
    auto work = [document, seconds] { writeRollbackNow(document, seconds); };
    QFuture<void> future = runPass(work);
    co_await future;
}

QString SyncFolderDocuments::rollbackFolder()
{
    return QDir(AppPaths::documentsDir()).filePath(QStringLiteral("TirnRollback"));
}

// For "tirn-data.json" the stem is "tirn-data", so "tirn-data.sync-conflict-1.json" matches and
// "tirn-keys.sync-conflict-1.json" does not. Only what follows the stem is searched, so a stem
// that itself holds "conflict" does not make its neighbours match.
bool SyncFolderDocuments::isConflictName(const QString& fileName, const QString& candidate)
{
    if (candidate == fileName)
        return false;
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A name whose only dot comes first, such as ".tirn", is kept whole: an empty stem would begin
    // every name, and any file with "conflict" in it would match.
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    if (!candidate.startsWith(stem))
        return false;
    return candidate.mid(stem.size()).contains(QLatin1String("conflict"), Qt::CaseInsensitive);
}

QString SyncFolderDocuments::placeholderName(const QString& name)
{
    return QLatin1Char('.') + name + QStringLiteral(".icloud");
}

// Never deleted, so its destructor does not run while the program shuts down. As a QObject it
// belongs to the thread of the first call, which must therefore be the main one.
SyncFolderDocuments& SyncFolderDocuments::shared()
{
    static SyncFolderDocuments* instance = new SyncFolderDocuments;
    return *instance;
}

SyncFolderDocuments::SyncFolderDocuments(QObject* parent) : QObject(parent), m_lastMessage(L("Pas encore synchronisé."))
{
}

QCoro::Task<> SyncFolderDocuments::syncNow()
{
    if (m_isSyncing || !m_context)
        co_return;
    // Raised before the first suspension, so a call that arrives while the pass is waiting turns
    // back at the test above.
    setSyncing(true);
    if (CloudMigrator::isMigrating() || !m_pass) {
        setSyncing(false);
        co_return;
    }
    // The pass may outlive this call's caller; the steps are copied so a new `setPass`
    // cannot pull them from under it.
    Pass pass = m_pass;
    QCoro::Task<> running = pass(*this);
    co_await std::move(running);
    // The next pass can start only after this line, so the steps must come to an end and report
    // their errors through `setLastMessage`. This object must also outlive the pass.
    setSyncing(false);
}

// Private, and called by `syncNow` alone: the steps of a pass can set the texts and dates but not
// this flag.
void SyncFolderDocuments::setSyncing(bool syncing)
{
    setIfChanged(this, m_isSyncing, syncing, &SyncFolderDocuments::isSyncingChanged);
}

void SyncFolderDocuments::setLastSyncedAt(const std::optional<QDateTime>& date)
{
    setIfChanged(this, m_lastSyncedAt, date, &SyncFolderDocuments::lastSyncedAtChanged);
}

void SyncFolderDocuments::setLastMessage(const QString& text)
{
    setIfChanged(this, m_lastMessage, text, &SyncFolderDocuments::lastMessageChanged);
}

// `syncNow` does not consult this value; setting it does not by itself keep a pass from running.
void SyncFolderDocuments::setLockedByCloudKitMigration(bool locked)
{
    setIfChanged(this, m_locked, locked, &SyncFolderDocuments::lockedByCloudKitMigrationChanged);
}

} // namespace tirn
