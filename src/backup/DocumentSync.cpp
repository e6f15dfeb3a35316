#include "backup/DocumentSync.h"

#include "backup/BackupJsonWriter.h"
#include "backup/DataBackup.h"
#include "backup/SecretsBackupService.h"
#include "backup/SyncEnvelope.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/NotificationCenter.h"
#include "base/PassPool.h"
#include "base/ReleaseOnWorker.h"
#include "base/SettingsSuite.h"
#include "base/SqliteDatabase.h"
#include "base/WorkerPool.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/WorkerWrite.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

const QString docSyncTag = QStringLiteral("SYNC");

// The local data as the push needs it, read in one transaction on a worker: the envelope's
// text up to the end of the document to send (SyncEnvelope::opening, then the data), which the
// push closes in place, and the data's digest.
struct LocalDocument {
    QString digest;
    QByteArray opened;
};

Expected<LocalDocument, Failure> readLocalDocument(const std::vector<StoreConfiguration>& configurations,
                                                   const QDateTime& exportedAt)
{
    LocalDocument local;
    const QByteArray opening = SyncEnvelope::opening();
    auto read = DataBackup::readStoreSnapshot(configurations, [&](ModelContext& context) -> Expected<void, Failure> {
        QBuffer nested;
        nested.open(QIODevice::WriteOnly);
        nested.write(opening);
        if (auto written = DataBackup::writeDocument(context, exportedAt, nested, AppPaths::tempDir(), 1); !written)
            return written;
        local.opened = std::move(nested.buffer());
        return {};
    });
    if (!read)
        return unexpected(read.error());
    const QByteArray dataText =
        QByteArray::fromRawData(local.opened.constData() + opening.size(), local.opened.size() - opening.size());
    local.digest = SyncEnvelope::nestedDocumentDigest(dataText);
    return local;
}

// The whole local data as an exchange document (the rollback copy), on a worker.
QCoro::Task<Expected<QByteArray, Failure>> localDocumentBytes(ModelContext& context)
{
    const std::vector<StoreConfiguration> configurations = context.container().configurations();
    const QDateTime exportedAt = Clock::now();
    auto work = [configurations, exportedAt]() -> Expected<QByteArray, Failure> {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        auto read = DataBackup::readStoreSnapshot(configurations, [&](ModelContext& reader) {
            return DataBackup::writeDocument(reader, exportedAt, out, AppPaths::tempDir());
        });
        if (!read)
            return unexpected(read.error());
        return out.data();
    };
    QFuture<Expected<QByteArray, Failure>> future = runPass(work);
    co_await future;
    // Taken out of the future, so that the bytes are not also held by its result store,
    // which the watcher of the wait frees later on this thread.
    auto result = future.takeResult();
    co_return result;
}

// Whether the local data holds any of the records an empty remote file would wipe: counted,
// not read, however large the store.
QCoro::Task<bool> localHasItems(ModelContext& context)
{
    const std::vector<StoreConfiguration> configurations = context.container().configurations();
    auto work = [configurations] {
        bool found = false;
        (void)DataBackup::readStoreSnapshot(configurations, [&found](ModelContext& reader) -> Expected<void, Failure> {
            found = DataBackup::holdsItems(reader);
            return {};
        });
        return found;
    };
    QFuture<bool> future = runPass(work);
    const bool found = co_await future;
    co_return found;
}

using Opened = Expected<std::shared_ptr<SyncEnvelopeReader>, QString>;

// Worker: the file checked, and its data's digest taken.
Opened openEnvelope(const QByteArray& bytes)
{
    auto opened = SyncEnvelopeReader::open(bytes);
    if (!opened)
        return unexpected(opened.error());
    return std::shared_ptr<SyncEnvelopeReader>(std::move(*opened));
}

QByteArray docSyncHash(const QByteArray& bytes)
{
    return SyncEnvelope::sha256(bytes);
}

// This computer's data as written to the sync folder, and the hash of those bytes.
struct SealedDocument {
    QByteArray envelope;
    QByteArray hash;
    // Written without its layout, the indented text being larger than the readers take.
    bool dense = false;
};

qint64 docSyncStoredVersion()
{
    return SettingsSuite::standard().integer(DocumentSync::versionKey).value_or(0);
}

QString docSyncStoredDigest()
{
    return SettingsSuite::standard().string(DocumentSync::digestKey).value_or(QString());
}

void docSyncStoreVersionAndDigest(qint64 version, const QString& digest)
{
    // One write of the file for both: each write waits for the disk, busiest right after a merge.
    SettingsSuite::standard().setValues(
        {{DocumentSync::versionKey, SettingsValue(version)}, {DocumentSync::digestKey, SettingsValue(digest)}});
}

void postRemoteDataApplied()
{
    NotificationCenter::instance().post(NotificationCenter::iCloudSyncDidApplyRemoteData);
}

} // namespace

DocumentSync::DocumentSync(SyncFolderDocuments& controller, SecretsBackupService* backup, Hooks hooks)
    : m_controller(controller), m_backup(backup), m_hooks(std::move(hooks))
{
}

DocumentSync::~DocumentSync() = default;

void DocumentSync::install()
{
    m_controller.setPass([this](SyncFolderDocuments& controller) { return run(controller); });
    if (ModelContext* context = m_controller.context())
        lendLearntClock(*context);
}

void DocumentSync::lendLearntClock(ModelContext& context)
{
    if (!SharedDefaults::boolean(SharedDefaultsKey::cloudKitMigrated).value_or(false))
        DocumentClock(SyncFolderDocuments::deviceID()).lendTo(context.container());
}

QCoro::Task<> DocumentSync::run(SyncFolderDocuments& controller)
{
    ModelContext* context = controller.context();
    if (!context)
        co_return;
    // On the mirrored store the data travels by the mirror: only the key file is left here.
    if (SharedDefaults::boolean(SharedDefaultsKey::cloudKitMigrated).value_or(false)) {
        co_await syncKeysFile();
        co_return;
    }
    auto lookForMarker = [] { return SyncFolderDocuments::fileExists(SyncFolderDocuments::markerFileName); };
    QFuture<bool> markerLookup = QtConcurrent::run(&workerPool(), lookForMarker);
    const bool marker = co_await markerLookup;
    if (marker) {
        controller.setLockedByCloudKitMigration(true);
        if (!SharedDefaults::boolean(SharedDefaultsKey::cloudKitAdoptPending).value_or(false))
            SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitAdoptPending);
        controller.setLastMessage(L("Ce compte est passé à la synchronisation continue. Termine la mise à jour sur cet "
                                    "appareil pour reprendre la synchro."));
        debugLog(QStringLiteral("SYNC verrouillée : marqueur CloudKit présent"), docSyncTag);
        co_return;
    }
    m_clock.emplace(SyncFolderDocuments::deviceID());
    m_seenThisPass = false;
    lendClock(*context);
    // A pass that succeeds without a word of its own must not leave the text of a failure, or
    // the one from before any pass, beside the time it ends.
    const bool staleMessage = m_lastPassFailed || controller.lastMessage() == L("Pas encore synchronisé.");
    bool said = false;
    const QMetaObject::Connection watch =
        QObject::connect(&controller, &SyncFolderDocuments::lastMessageChanged, &controller, [&said] { said = true; });
    const auto unwatch = qScopeGuard([watch] { QObject::disconnect(watch); });
    if (m_hooks.purge) {
        QCoro::Task<> purging = m_hooks.purge(*context);
        co_await std::move(purging);
    }
    auto pulled = co_await pull(*context);
    if (pulled) {
        auto pushed = co_await push(*context);
        if (!pushed)
            pulled = unexpected(pushed.error());
    }
    if (!pulled) {
        const PassError error = pulled.error();
        controller.setLastMessage(error.unavailable
                                      ? DataBackup::errorDescription(DataBackup::BackupError::iCloudUnavailable)
                                      : L("Synchro : ") + error.description);
        m_lastPassFailed = true;
        co_return;
    }
    co_await syncKeysFile();
    m_lastPassFailed = false;
    if (staleMessage && !said)
        controller.setLastMessage(L("À jour : rien de nouveau à échanger."));
    controller.setLastSyncedAt(Clock::now());
}

QCoro::Task<bool> DocumentSync::mergeConflictVersions(ModelContext& context)
{
    auto versions = co_await SyncFolderDocuments::conflictVersionData(SyncFolderDocuments::dataFileName);
    if (versions.empty())
        co_return false;
    bool applied = false;
    // Only the copies read here and merged (or that are no envelope at all) go: a copy that
    // failed to merge, or that arrived since the read, stays for the next pass.
    std::vector<SyncFolderDocuments::ConflictVersion> settled;
    for (const SyncFolderDocuments::ConflictVersion& version : versions) {
        QFuture<Opened> checking = runPass([bytes = version.bytes] { return openEnvelope(bytes); });
        co_await checking;
        Opened opened = checking.takeResult();
        if (!opened) {
            settled.push_back(version);
            continue;
        }
        const qint64 copyVersion = (*opened)->version();
        const std::optional<DeviceClocks> clocks = (*opened)->clocks();
        learnClocks(clocks, context);
        DataBackup::ImportChunks chunks = weighed(SyncEnvelopeReader::chunks(std::move(*opened)), clocks);
        DataBackup::ImportProgress none;
        QCoro::Task<Expected<ImportSummary, Failure>> merging =
            DataBackup::applyInChunks(std::move(chunks), context, std::move(none));
        const auto merged = co_await std::move(merging);
        if (!merged)
            continue;
        debugLog(QStringLiteral("SYNC version en conflit iCloud fusionnée (v%1)").arg(copyVersion), docSyncTag);
        applied = true;
        settled.push_back(version);
    }
    QCoro::Task<> resolving = SyncFolderDocuments::resolveConflicts(std::move(settled));
    co_await std::move(resolving);
    releaseOnWorker(std::move(versions));
    co_return applied;
}

QCoro::Task<Expected<void, DocumentSync::PassError>> DocumentSync::pull(ModelContext& context)
{
    const bool conflictsApplied = co_await mergeConflictVersions(context);
    auto result = co_await pullRemoteFile(context);
    // One notice per pass at most: the remote file's own, or else the conflicts'.
    if (conflictsApplied && !(result && *result == true))
        postRemoteDataApplied();
    if (!result)
        co_return unexpected(result.error());
    co_return Expected<void, PassError>();
}

QCoro::Task<DocumentSync::RemoteRead> DocumentSync::readRemote(bool waitForDownload, bool byStamp)
{
    RemoteRead remote;
    // A whole history, read and hashed at every pass for nothing while it stays as it was.
    std::optional<FileStamp> known;
    QByteArray knownHash;
    if (byStamp && m_seen && m_seen->stamp && std::chrono::steady_clock::now() - m_seen->stampedAt < stampTrusted) {
        known = m_seen->stamp;
        knownHash = m_seen->hash;
    }
    QCoro::Task<Expected<SyncFolderDocuments::StampedFile, SyncFolderDocuments::FileError>> reading =
        SyncFolderDocuments::readFileUnlessUnchanged(SyncFolderDocuments::dataFileName, waitForDownload, known);
    auto read = co_await std::move(reading);
    if (!read) {
        remote.error = PassError{read.error().unavailable, read.error().description};
        co_return remote;
    }
    remote.stamp = read->stamp;
    if (read->unchanged) {
        remote.unchanged = true;
        remote.hash = knownHash;
        co_return remote;
    }
    if (!read->bytes)
        co_return remote;
    QByteArray bytes = std::move(*read->bytes);
    auto hashing = [bytes] { return docSyncHash(bytes); };
    QFuture<QByteArray> future = runPass(hashing);
    remote.hash = co_await future;
    remote.bytes = std::move(bytes);
    co_return remote;
}

QCoro::Task<std::optional<DocumentSync::RemoteData>> DocumentSync::decodeRemote(QByteArray bytes, bool keepIfNew,
                                                                                qint64 knownVersion,
                                                                                QString knownDigest)
{
    // Checked, and its digest taken, a few entries at a time: the data are never decoded whole.
    // The reader, which holds the file's bytes, is let go on the worker unless it is to be
    // merged.
    auto work = [bytes = std::move(bytes), keepIfNew, knownVersion, knownDigest]() -> Expected<RemoteData, QString> {
        Opened opened = openEnvelope(bytes);
        if (!opened)
            return unexpected(opened.error());
        RemoteData found;
        found.version = (*opened)->version();
        found.digest = (*opened)->digest();
        found.itemCount = (*opened)->itemCount();
        found.clocks = (*opened)->clocks();
        if (keepIfNew && (knownVersion < found.version || found.digest != knownDigest))
            found.reader = std::move(*opened);
        return found;
    };
    QFuture<Expected<RemoteData, QString>> future = runPass(std::move(work));
    co_await future;
    auto decoded = future.takeResult();
    if (!decoded) {
        debugLog(QStringLiteral("SYNC fichier distant illisible (corrompu ?) — ignoré : ") + decoded.error(),
                 docSyncTag);
        co_return std::nullopt;
    }
    std::optional<RemoteData> found(std::move(*decoded));
    co_return found;
}

DocumentSync::LocalFingerprint DocumentSync::localFingerprint(ModelContext& context)
{
    LocalFingerprint fingerprint;
    ModelContainer& container = context.container();
    for (size_t i = 0; i < container.configurations().size(); ++i) {
        SqliteDatabase& db = container.database(int(i));
        // data_version moves with the commits of other connections, total_changes with this
        // one's.
        for (const QString& sql : {QStringLiteral("PRAGMA data_version"), QStringLiteral("SELECT total_changes()")}) {
            auto rows = db.query(sql);
            const qint64* value = rows && !rows->empty() && !rows->front().empty()
                ? std::get_if<qint64>(&rows->front().front())
                : nullptr;
            if (!value)
                fingerprint.readable = false;
            fingerprint.storeVersions << (value ? *value : -1);
        }
    }
    const QDate today = Clock::now().toLocalTime().date();
    fingerprint.month = today.year() * 100 + today.month();
    QString layoutsAt;
    if (const auto at = widgetLayoutsUpdatedAt())
        layoutsAt = at->toString(Qt::ISODateWithMs);
    const WidgetLayouts layouts = loadWidgetLayouts();
    QByteArray layoutsText = layoutsAt.toUtf8() + '|';
    for (auto it = layouts.constBegin(); it != layouts.constEnd(); ++it)
        layoutsText += it.key().toUtf8() + '=' + it.value().join(QLatin1Char(',')).toUtf8() + ';';
    fingerprint.layouts = layoutsText;
    return fingerprint;
}

void DocumentSync::remember(const QByteArray& hash, qint64 version, const QString& digest,
                            std::optional<FileStamp> stamp)
{
    m_seen = SeenFile{hash, version, digest, stamp, std::chrono::steady_clock::now()};
}

void DocumentSync::restamp(const RemoteRead& remote)
{
    if (m_seen && !remote.unchanged && remote.bytes && remote.stamp && m_seen->hash == remote.hash) {
        m_seen->stamp = remote.stamp;
        m_seen->stampedAt = std::chrono::steady_clock::now();
    }
}

QCoro::Task<Expected<bool, DocumentSync::PassError>> DocumentSync::pullRemoteFile(ModelContext& context)
{
    RemoteRead remote = co_await readRemote(true, true);
    // The file's bytes, a whole history, are let go on a worker however the step ends.
    const auto releaseRemote = qScopeGuard([&remote] { releaseOnWorker(std::exchange(remote.bytes, std::nullopt)); });
    if (remote.error)
        co_return unexpected(*remote.error);
    if (!remote.bytes && !remote.unchanged)
        co_return false;
    const qint64 knownVersion = docSyncStoredVersion();
    const QString knownDigest = docSyncStoredDigest();
    // The file this computer last read or wrote, unchanged: nothing to decode.
    if (m_seen && m_seen->hash == remote.hash && knownVersion >= m_seen->version && m_seen->digest == knownDigest) {
        restamp(remote);
        m_seenThisPass = true;
        co_return false;
    }
    if (remote.unchanged) {
        // Its bytes are wanted after all (what was kept of it no longer matches the settings).
        remote = co_await readRemote(true, false);
        if (remote.error)
            co_return unexpected(*remote.error);
        if (!remote.bytes)
            co_return false;
    }
    std::optional<RemoteData> data = co_await decodeRemote(*remote.bytes, true, knownVersion, knownDigest);
    if (!data)
        co_return false;
    // Unless it goes to the merge, which lets it go on its worker.
    const auto releaseReader = qScopeGuard([&data] { releaseOnWorker(std::move(data->reader)); });
    remember(remote.hash, data->version, data->digest, remote.stamp);
    m_seenThisPass = true;
    learnClocks(data->clocks, context);
    if (!data->reader)
        co_return false;
    if (data->itemCount == 0) {
        const bool hasItems = co_await localHasItems(context);
        if (hasItems) {
            m_controller.setLastMessage(
                L("Fichier vide du dossier de synchronisation ignoré (protection anti-effacement)."));
            // The push of this same pass then writes the local data over the empty file.
            SettingsSuite::standard().setString(digestKey, QString());
            co_return false;
        }
    }
    // Best effort: a rollback that cannot be written does not hold the remote data back.
    auto rollback = co_await localDocumentBytes(context);
    if (rollback) {
        QCoro::Task<> keeping = SyncFolderDocuments::writeRollback(*rollback);
        co_await std::move(keeping);
        releaseOnWorker(std::exchange(*rollback, QByteArray()));
    }
    DataBackup::ImportChunks chunks = weighed(SyncEnvelopeReader::chunks(std::move(data->reader)), data->clocks);
    DataBackup::ImportProgress none;
    QCoro::Task<Expected<ImportSummary, Failure>> merging =
        DataBackup::applyInChunks(std::move(chunks), context, std::move(none));
    const auto applied = co_await std::move(merging);
    if (!applied)
        co_return unexpected(PassError{false, applied.error().localizedDescription()});
    docSyncStoreVersionAndDigest(data->version, data->digest);
    SharedDefaults::publishPromptPresets(context);
    StatsSnapshot::requestRefresh(context.container());
    m_controller.setLastMessage(L("Données reçues du dossier de synchronisation."));
    if (m_hooks.remoteApplied)
        m_hooks.remoteApplied(context);
    postRemoteDataApplied();
    co_return true;
}

QCoro::Task<Expected<void, DocumentSync::PassError>> DocumentSync::push(ModelContext& context)
{
    // What the user saved before the pass is in the store before the store is read: a note saved
    // a moment before an activation goes out with that activation's pass.
    co_await WorkerWrite::userWritesIn(context);
    const QString knownDigest = docSyncStoredDigest();
    const qint64 knownVersion = docSyncStoredVersion();
    // Nothing changed here since the last export, which matched what was last sent or read.
    const LocalFingerprint fingerprint = localFingerprint(context);
    const bool localUnchanged =
        m_local && fingerprint.readable && m_local->fingerprint == fingerprint && m_local->digest == knownDigest;
    // The pull of this pass has just read the folder's file (a whole history, read and hashed
    // again here for nothing): it holds what was sent last or later, and nothing is to be
    // written over it. A file that changes meanwhile is the next pass's.
    if (localUnchanged && m_seenThisPass && m_seen && m_seen->version >= knownVersion)
        co_return Expected<void, PassError>();
    qint64 remoteVersion = 0;
    RemoteRead remote = co_await readRemote(false, true);
    const auto releaseRemote = qScopeGuard([&remote] { releaseOnWorker(std::exchange(remote.bytes, std::nullopt)); });
    if (remote.bytes || remote.unchanged) {
        if (m_seen && m_seen->hash == remote.hash) {
            remoteVersion = m_seen->version;
            restamp(remote);
        } else if (remote.bytes) {
            if (std::optional<RemoteData> data = co_await decodeRemote(*remote.bytes, false, 0, QString())) {
                remoteVersion = data->version;
                remember(remote.hash, data->version, data->digest, remote.stamp);
            }
        }
        // Not held beside the local document the push may write.
        releaseOnWorker(std::exchange(remote.bytes, std::nullopt));
    }
    if (localUnchanged && remoteVersion >= knownVersion)
        co_return Expected<void, PassError>();
    const std::vector<StoreConfiguration> configurations = context.container().configurations();
    const QDateTime now = Clock::now();
    auto reading = [configurations, now] { return readLocalDocument(configurations, now); };
    QFuture<Expected<LocalDocument, Failure>> future = runPass(reading);
    co_await future;
    // The document (as large as the history) is held by `local` alone, and let go on a worker.
    auto local = future.takeResult();
    const auto releaseLocal = qScopeGuard([&local] {
        if (local)
            releaseOnWorker(std::exchange(local->opened, QByteArray()));
    });
    if (!local)
        co_return unexpected(PassError{false, local.error().localizedDescription()});
    m_local = LocalDigest{fingerprint, local->digest};
    if (local->digest == knownDigest && remoteVersion >= knownVersion)
        co_return Expected<void, PassError>();
    const qint64 newVersion = std::max(remoteVersion, knownVersion) + 1;
    const QString device = SyncFolderDocuments::deviceID();
    // The text moves into the worker's task and is closed there, in place; the envelope is let
    // go on a worker.
    const QJsonObject clocks = m_clock ? m_clock->written(now.toMSecsSinceEpoch()).toJson() : QJsonObject();
    auto sealing = [newVersion, device, now, clocks, opened = std::exchange(local->opened, QByteArray())]() mutable {
        SealedDocument sealed;
        SyncEnvelope::close(opened, newVersion, device, now, clocks);
        // The readers take any layout, and another computer may have written its file denser
        // than the indented form: what they took must still fit once merged and written back.
        if (opened.size() > SyncFolderDocuments::fileLimit()) {
            BackupJsonWriter::removeLayout(opened);
            sealed.dense = true;
        }
        sealed.envelope = std::move(opened);
        sealed.hash = docSyncHash(sealed.envelope);
        return sealed;
    };
    QFuture<SealedDocument> encoded = runPass(std::move(sealing));
    co_await encoded;
    SealedDocument sealed = encoded.takeResult();
    const auto releaseSealed =
        qScopeGuard([&sealed] { releaseOnWorker(std::exchange(sealed.envelope, QByteArray())); });
    if (sealed.dense)
        debugLog(QStringLiteral("SYNC fichier écrit sans mise en page (%1 octets, au plus %2)")
                     .arg(sealed.envelope.size())
                     .arg(SyncFolderDocuments::fileLimit()),
                 docSyncTag);
    auto written = co_await SyncFolderDocuments::writeFile(SyncFolderDocuments::dataFileName, sealed.envelope);
    if (!written)
        co_return unexpected(PassError{written.error().unavailable, written.error().description});
    docSyncStoreVersionAndDigest(newVersion, local->digest);
    // Just written: its stamp is not settled yet, and the next pass reads it whole once.
    remember(sealed.hash, newVersion, local->digest, std::nullopt);
    m_controller.setLastMessage(L("Données envoyées vers le dossier de synchronisation."));
    co_return Expected<void, PassError>();
}

QCoro::Task<> DocumentSync::syncKeysFile()
{
    if (!m_backup)
        co_return;
    SecretsBackupService& backup = *m_backup;
    const std::optional<QString> password = co_await backup.storedBackupPassword();
    if (!password || password->isEmpty())
        co_return;
    const bool hadKeys = co_await backup.hasAnySecret();
    if (!hadKeys) {
        auto read = co_await SyncFolderDocuments::readFile(SyncFolderDocuments::keysFileName, false);
        if (read && read->has_value()) {
            const QByteArray blob = **read;
            auto keys = co_await backup.decryptKeys(blob, *password);
            if (keys && !keys->isEmpty()) {
                auto restored = co_await backup.restoreKeys(blob, *password);
                if (restored)
                    NotificationCenter::instance().post(NotificationCenter::secretsKeysRestored);
            }
        }
    }
    const bool hasKeys = co_await backup.hasAnySecret();
    if (!hasKeys)
        co_return;
    auto blob = co_await backup.encryptKeys(*password);
    if (!blob)
        co_return;
    const QByteArray sealed = *blob;
    (void)co_await SyncFolderDocuments::writeFile(SyncFolderDocuments::keysFileName, sealed);
}

} // namespace tirn
