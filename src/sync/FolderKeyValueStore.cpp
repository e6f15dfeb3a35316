/*
 * Settings live in two maps in memory: what this device wrote, and its merge with the other
 * devices' entries, from which reads are answered. A write goes into both maps and raises a dirty
 * flag; `synchronize` saves the first map, then rescans. The file watch and the timer also lead to
 * a rescan, which rebuilds the merged map from the folder and signals the keys whose value
 * differs. One mutex guards the maps, the flag and the queue, and the first load has to happen
 * before it is taken.
 */
#include "sync/FolderKeyValueStore.h"

#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "base/JsonInteger.h"
#include "sync/SyncFolderDocuments.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>

namespace tirn {

namespace {

const QString kValues = QStringLiteral("values");
const QString kAt = QStringLiteral("at");
const QString kValue = QStringLiteral("value");
const QString kRemoved = QStringLiteral("removed");

// QSaveFile writes to a temporary file and renames it over `path` in `commit`, so a reader finds
// the old content or the new, never half of it. A failed write makes `commit` return false, which
// is why the result of `write` is not looked at.
bool writePrivately(const QString& path, const QByteArray& bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Set before the bytes go in, so that the settings are not readable by other users even while
    // being written.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(bytes);
    return out.commit();
}

} // namespace

FolderKeyValueStore::FolderKeyValueStore(SyncFolder folder, QString deviceID, QString localCopyPath,
                                         std::chrono::milliseconds rescanInterval, QObject* parent)
    : UbiquitousKeyValueStore(parent),
      m_folder(std::move(folder)),
      m_deviceID(std::move(deviceID)),
      m_localCopy(std::move(localCopyPath)),
      m_interval(rescanInterval)
{
    // This device's file is read at the first use, on the thread that first uses the store.
    // The watch and the timer belong to the main thread, whichever thread made the store.
    if (auto* app = QCoreApplication::instance()) {
        // Qt refuses to move an object that has a parent, so only a store without one changes
        // thread.
        if (!parent && thread() != app->thread())
            moveToThread(app->thread());
        // Fires from the event loop of the object's thread, where the watcher and the timer have
        // to be created.
        QTimer::singleShot(0, this, [this] { startWatching(); });
    }
}

std::shared_ptr<FolderKeyValueStore> FolderKeyValueStore::standard()
{
    return std::make_shared<FolderKeyValueStore>(
        SyncFolder::standard(), SyncFolderDocuments::deviceID(),
        QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("kvstore.json")));
}

// An empty string stands for "no sync folder"; callers test for it before touching the disk.
QString FolderKeyValueStore::kvDir() const
{
    const auto root = m_folder.root();
    return root ? QDir(*root).filePath(QStringLiteral("kv")) : QString();
}

QString FolderKeyValueStore::ownFile() const
{
    const QString dir = kvDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(m_deviceID + QStringLiteral(".json"));
}

void FolderKeyValueStore::setFolderQueue(FolderQueue queue)
{
    std::lock_guard lock(m_mutex);
    m_queue = std::move(queue);
}

// Must be called without `m_mutex` held, since the load takes it. Threads arriving during the load
// wait in `call_once`, so none goes on with empty maps.
void FolderKeyValueStore::ensureLoaded()
{
    std::call_once(m_loadOnce, [this] {
        Entries own = loadOwn();
        std::lock_guard lock(m_mutex);
        m_own = own;
        m_merged = std::move(own);
        m_loaded = true;
    });
}

std::optional<SettingsValue> FolderKeyValueStore::object(const QString& key) const
{
    // The first use reads this device's file; whatever thread reads, the values are the same.
    const_cast<FolderKeyValueStore*>(this)->ensureLoaded();
    std::lock_guard lock(m_mutex);
    const auto it = m_merged.constFind(key);
    // A key that was removed and a key never written both come back as nothing.
    return it == m_merged.constEnd() ? std::nullopt : it->value;
}

void FolderKeyValueStore::set(const QString& key, const SettingsValue& value)
{
    write(key, value);
}
void FolderKeyValueStore::remove(const QString& key)
{
    write(key, std::nullopt);
}

// Changes memory only; the disk waits for `synchronize`. If the merged entry of the key is dated
// 7000 and this clock says 5000, the new entry is dated 7001 and wins the merge.
void FolderKeyValueStore::write(const QString& key, const std::optional<SettingsValue>& value)
{
    ensureLoaded();
    std::lock_guard lock(m_mutex);
    // A device whose clock lags must still win over the value it has just seen.
    qint64 at = QDateTime::currentMSecsSinceEpoch();
    if (const auto it = m_merged.constFind(key); it != m_merged.constEnd())
        at = std::max(at, it->at + 1);
    const Entry entry{value, at, m_deviceID};
    m_own.insert(key, entry);
    m_merged.insert(key, entry);
    m_dirty = true;
}

bool FolderKeyValueStore::synchronize()
{
    ensureLoaded();
    bool written = true;
    {
        // Held through the file write, so that no `write` can slip in between the saving of the
        // map and the clearing of the flag. After a failure the flag stays up and the next call
        // tries again.
        std::lock_guard lock(m_mutex);
        if (m_dirty) {
            written = writeOwn(m_own);
            m_dirty = !written;
        }
    }
    // Outside the block above because `rescan` locks the same mutex. It runs even when the save
    // failed, and has no part in the result.
    rescan();
    return written;
}

bool FolderKeyValueStore::writeOwn(const Entries& own) const
{
    QJsonObject values;
    for (auto it = own.constBegin(); it != own.constEnd(); ++it) {
        // JSON numbers are doubles, exact for integers up to 2^53, far above the present time in
        // milliseconds.
        QJsonObject entry{{kAt, double(it->at)}};
        // A removal is written as an entry of its own: if the key were just left out, an older
        // value in another device's file would come back at the next merge.
        if (it->value)
            entry.insert(kValue, SettingsSuite::encodeValue(*it->value));
        else
            entry.insert(kRemoved, true);
        values.insert(it.key(), entry);
    }
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("device"), m_deviceID}, {kValues, values}})
                                 .toJson(QJsonDocument::Compact);
    AppPaths::ensureDir(QFileInfo(m_localCopy).absolutePath());
    bool ok = writePrivately(m_localCopy, bytes);
    const QString dir = kvDir();
    if (!dir.isEmpty())
        ok = m_folder.createInside(dir) == 0 && writePrivately(ownFile(), bytes) && ok;
    return ok;
}

// The folder's file comes first; the local copy serves when that one is absent or refused. With
// neither, the store starts empty.
FolderKeyValueStore::Entries FolderKeyValueStore::loadOwn() const
{
    const QString inFolder = ownFile();
    if (!inFolder.isEmpty() && QFileInfo(inFolder).isFile())
        if (auto own = readDeviceFile(inFolder, m_deviceID))
            return *own;
    if (QFileInfo(m_localCopy).isFile())
        if (auto own = readDeviceFile(m_localCopy, m_deviceID))
            return *own;
    return {};
}

// A file that is too large, unreadable or malformed is refused whole, while a single bad entry is
// skipped alone. Entries carry the `device` given by the caller, not the name written inside the
// file.
std::optional<FolderKeyValueStore::Entries> FolderKeyValueStore::readDeviceFile(const QString& path,
                                                                                const QString& device) const
{
    const QFileInfo info(path);
    const auto refuse = [&](const QString& why) -> std::optional<Entries> {
        // Size and time are part of the key, so a bad file that changes and is still bad is logged
        // again.
        const QString seen = info.fileName() + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|')
            + QString::number(info.lastModified().toMSecsSinceEpoch());
        std::lock_guard lock(m_logMutex);
        if (!m_loggedBadFiles.contains(seen)) {
            m_loggedBadFiles.insert(seen);
            debugLog(QStringLiteral("SYNC réglages : fichier %1 ignoré — %2").arg(info.fileName(), why),
                     QStringLiteral("SYNC"));
        }
        return std::nullopt;
    };
    if (info.size() > maxFileBytes)
        return refuse(QStringLiteral("trop volumineux (%1 octets)").arg(info.size()));
    const auto read = readFolderFile(path);
    if (!read)
        return refuse(QStringLiteral("illisible"));
    const QByteArray& bytes = *read;
    // Checked again on the bytes themselves, since the file may have grown after its size was
    // taken.
    if (bytes.size() > maxFileBytes)
        return refuse(QStringLiteral("trop volumineux"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !doc.object().value(kValues).isObject())
        return refuse(QStringLiteral("JSON invalide"));
    const QJsonObject values = doc.object().value(kValues).toObject();
    if (values.size() > maxKeys)
        return refuse(QStringLiteral("trop de clés (%1)").arg(values.size()));
    Entries entries;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QJsonObject e = it->toObject();
        const auto at = jsonIntegerPart(e.value(kAt));
        if (!at)
            continue;
        Entry entry{std::nullopt, *at, device};
        // The removed mark prevails over a value present in the same entry.
        if (!e.value(kRemoved).toBool()) {
            // A value of a type this version does not know is left to the devices that do.
            entry.value = SettingsSuite::decodeValue(e.value(kValue));
            if (!entry.value)
                continue;
        }
        entries.insert(it.key(), entry);
    }
    return entries;
}

std::optional<QByteArray> FolderKeyValueStore::readFolderFile(const QString& path) const
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The extra byte lets the caller tell a file of exactly the cap, which is accepted, from a
    // longer one.
    return f.read(maxFileBytes + 1);
}

// For each key the later time wins; at equal times, say 100 from "A" and 100 from "B", "B" wins.
// Removals compete like values, so a late one hides an earlier value.
FolderKeyValueStore::Entries FolderKeyValueStore::mergedWith(const Entries& own, const QList<Entries>& others) const
{
    Entries merged = own;
    for (const Entries& device : others)
        for (auto it = device.constBegin(); it != device.constEnd(); ++it) {
            const auto found = merged.constFind(it.key());
            if (found == merged.constEnd() || it->at > found->at || (it->at == found->at && it->device > found->device))
                merged.insert(it.key(), *it);
        }
    return merged;
}

// The files are read without `m_mutex`, so slow folders do not hold up readers. The merge then
// takes `m_own` as it stands under the lock, which keeps a write made during the reading.
void FolderKeyValueStore::rescan()
{
    ensureLoaded();
    QList<Entries> others;
    const QString dir = kvDir();
    if (!dir.isEmpty()) {
        const auto files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo& file : files) {
            const QString name = file.fileName();
            if (name.startsWith(QLatin1Char('.')) || name.contains(QLatin1String(".json.")))
                continue; // a sync tool's temporary file, or a device's file being replaced
            const QString device = file.completeBaseName();
            if (!name.endsWith(QLatin1String(".json")) || !SyncFolder::isUuidName(device)) {
                std::lock_guard lock(m_logMutex);
                if (!m_loggedBadFiles.contains(name)) {
                    m_loggedBadFiles.insert(name);
                    debugLog(QStringLiteral("SYNC réglages : fichier %1 ignoré — nom inattendu").arg(name),
                             QStringLiteral("SYNC"));
                }
                continue;
            }
            // This device's entries come from memory, which may be ahead of its file.
            if (device.compare(m_deviceID, Qt::CaseInsensitive) == 0)
                continue;
            auto entries = readDeviceFile(file.filePath(), device.toUpper());
            if (entries)
                others.append(std::move(*entries));
        }
    }
    QStringList changed;
    {
        std::lock_guard lock(m_mutex);
        Entries merged = mergedWith(m_own, others);
        // Keys of both maps, so that one whose file has gone counts as changed too.
        QSet<QString> keys;
        for (auto it = merged.constBegin(); it != merged.constEnd(); ++it)
            keys.insert(it.key());
        for (auto it = m_merged.constBegin(); it != m_merged.constEnd(); ++it)
            keys.insert(it.key());
        for (const QString& key : keys) {
            // A missing key reads as an entry without value: a removal of an unknown key, or a
            // newer date on the same value, is not reported.
            const auto before = m_merged.value(key).value;
            const auto after = merged.value(key).value;
            if (before != after)
                changed.append(key);
        }
        m_merged = std::move(merged);
    }
    if (m_watching) {
        const QStringList wanted = watchedPaths();
        if (QThread::currentThread() == thread())
            watch(wanted);
        else
            QMetaObject::invokeMethod(
                this, [this, wanted] { watch(wanted); }, Qt::QueuedConnection);
    }
    // Emitted after the lock is released, so a directly connected slot may read or write the store
    // without deadlock.
    if (!changed.isEmpty()) {
        changed.sort();
        Q_EMIT changedExternally(changed);
    }
}

void FolderKeyValueStore::requestRescan()
{
    // Copied so that the queue is called without the lock; one that ran its work at once would
    // otherwise block in `rescan`.
    FolderQueue queue;
    {
        std::lock_guard lock(m_mutex);
        queue = m_queue;
    }
    if (!queue) {
        rescan();
        return;
    }
    if (m_rescanQueued.exchange(true))
        return; // the one waiting will see this change too
    queue([this] {
        // Lowered before the scan, not after: a change that comes while files are being read then
        // queues another rescan.
        m_rescanQueued = false;
        rescan();
    });
}

void FolderKeyValueStore::startWatching()
{
    if (m_timer)
        return;
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { requestRescan(); });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { requestRescan(); });
    m_timer = new QTimer(this);
    m_timer->setInterval(m_interval);
    connect(m_timer, &QTimer::timeout, this, [this] { requestRescan(); });
    m_timer->start();
    // Raised once the watcher exists; the rescan requested next is what gives it its first paths.
    m_watching = true;
    requestRescan();
}

QStringList FolderKeyValueStore::watchedPaths() const
{
    const QString dir = kvDir();
    if (dir.isEmpty())
        return {};
    if (!QFileInfo(dir).isDir()) {
        // Until another device makes the folder, its making is what to wait for.
        const auto root = m_folder.root();
        return root && QFileInfo(*root).isDir() ? QStringList{*root} : QStringList{};
    }
    QStringList wanted{dir};
    // A sync tool may rewrite a file in place rather than replace it.
    for (const QFileInfo& file : QDir(dir).entryInfoList({QStringLiteral("*.json")}, QDir::Files))
        wanted.append(file.filePath());
    return wanted;
}

// QFileSystemWatcher drops a file that is removed or replaced by renaming, so each rescan offers
// the paths again and the ones no longer watched are added back.
void FolderKeyValueStore::watch(const QStringList& wanted)
{
    if (!m_watcher)
        return;
    const QStringList watched = m_watcher->directories() + m_watcher->files();
    QStringList missing;
    for (const QString& path : wanted)
        if (!watched.contains(path))
            missing.append(path);
    if (!missing.isEmpty())
        m_watcher->addPaths(missing);
}

} // namespace tirn
