#pragma once

#include "platform/UbiquitousKeyValueStore.h"
#include "sync/SyncFolder.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

namespace tirn {

// The cross-device key-value store kept as one file per device in "<sync folder>/kv". This
// device writes only its own file; the store's view merges every device's file, the latest
// write of a key winning (ties to the larger device identifier). Without a sync folder a
// local copy keeps the values, as an offline device would. Reads and writes are served from
// memory; this device's file is read at the first use, and `synchronize` and the rescans touch
// the disk (small files, capped in size). Any thread. The watch and the periodic timer live on
// the object's thread; the rescans they ask for run on the folder queue when one is given.
class FolderKeyValueStore : public UbiquitousKeyValueStore {
    Q_OBJECT
public:
    static constexpr qint64 maxFileBytes = 1024 * 1024;
    static constexpr int maxKeys = 2000;

    FolderKeyValueStore(SyncFolder folder, QString deviceID, QString localCopyPath,
                        std::chrono::milliseconds rescanInterval = std::chrono::seconds(30), QObject* parent = nullptr);
    // The store of this device: the chosen sync folder and "$XDG_DATA_HOME/tirn/kvstore.json".
    static std::shared_ptr<FolderKeyValueStore> standard();

    std::optional<SettingsValue> object(const QString& key) const override;
    void set(const QString& key, const SettingsValue& value) override;
    void remove(const QString& key) override;
    // Writes this device's file when it changed, then reads the other devices' files.
    bool synchronize() override;

    // Runs a piece of folder work later, in order with the other work on the folder.
    using FolderQueue = std::function<void(std::function<void()>)>;
    // From then on the watch and the timer rescan on `queue`, never on the object's thread.
    void setFolderQueue(FolderQueue queue);

    // Whether this device's file has been read (the first use reads it, on the thread of that use).
    bool isLoaded() const { return m_loaded; }

    // Reads the other devices' files and reports the keys whose value they changed.
    void rescan();
    // A rescan on the folder queue (in place without one); one at most waits its turn.
    void requestRescan();
    // Starts the file watch and the periodic rescan (on the object's thread).
    void startWatching();

protected:
    // The bytes of one device's file (at most one more than the cap), or nothing when unreadable.
    virtual std::optional<QByteArray> readFolderFile(const QString& path) const;

private:
    struct Entry {
        std::optional<SettingsValue> value; // nothing: removed
        qint64 at = 0;                      // milliseconds since 1970
        QString device;
    };
    using Entries = QHash<QString, Entry>;

    QString kvDir() const;
    QString ownFile() const;
    void write(const QString& key, const std::optional<SettingsValue>& value);
    bool writeOwn(const Entries& own) const;
    Entries loadOwn() const;
    void ensureLoaded();
    std::optional<Entries> readDeviceFile(const QString& path, const QString& device) const;
    Entries mergedWith(const Entries& own, const QList<Entries>& others) const;
    // What the watch should cover (reads the folder); `watch` adds it on the object's thread.
    QStringList watchedPaths() const;
    void watch(const QStringList& wanted);

    SyncFolder m_folder;
    QString m_deviceID;
    QString m_localCopy;
    std::chrono::milliseconds m_interval;

    std::once_flag m_loadOnce;
    mutable std::mutex m_mutex;
    FolderQueue m_queue;
    std::atomic<bool> m_rescanQueued{false};
    std::atomic<bool> m_watching{false};
    std::atomic<bool> m_loaded{false};
    Entries m_own;
    Entries m_merged;
    bool m_dirty = false;
    mutable std::mutex m_logMutex;
    mutable QSet<QString> m_loggedBadFiles; // file name + size + time, so a bad file is logged once

    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace tirn
