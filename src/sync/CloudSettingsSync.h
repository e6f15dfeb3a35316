#pragma once

#include "base/SettingsSuite.h"
#include "base/SettingsValue.h"

#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace tirn {

class SerialQueue;
class UbiquitousKeyValueStore;

// Keeps the mirrored shared settings alike on the user's devices through the cross-device
// key-value store: pulls into the application-group settings at start-up, on a change made
// elsewhere and on a manual sync; pushes on a setter's write and on a manual sync. Every
// exchange stamps "murmelbrook.icloud.lastSync" and posts "Tirn.CloudSettingsDidSync".
// Main thread, except `handleExternalChange` and `pushValue` (any thread). Touches the group
// settings file and, through `synchronize`, the sync folder: every exchange with the folder
// (the start's pull, the manual sync, a setter's push), the store's first reading of this
// computer's file and its rescans of the others' run on a queue of their own, in order, and
// come back to the main thread for the settings, so a stalled network folder never holds the
// window.
class CloudSettingsSync {
public:
    static CloudSettingsSync& shared();

    // At every launch, whatever the switch says: observes the store, then pulls when on (once
    // the folder has been read, on the queue; the settings and the mark on the main thread).
    void start();
    // The manual sync: remote values first, then what the store lacks or the pull left different.
    // Returns before the folder is touched; `done` runs on the main thread once the exchange has
    // ended and been marked (at once when the switch is off).
    void syncNow(std::function<void()> done = {});
    // Sets every local mirrored value the store lacks or holds differently; does not mark. The
    // store that its caller then synchronizes.
    std::shared_ptr<UbiquitousKeyValueStore> push();
    // Copies one key from the store into `defaults` (one write of the file).
    void pullValue(const QString& key, const SettingsSuite& defaults);

    // Called by the typed shared-settings setters for mirrored keys, after the local write.
    // An absent value removes the key from the store.
    void pushValue(const std::optional<SettingsValue>& value, const QString& key);
    void pushValue(std::optional<qint64> value, const QString& key);
    void pushValue(const std::optional<QString>& value, const QString& key);
    void pushValue(std::optional<bool> value, const QString& key);
    void pushValue(std::optional<double> value, const QString& key);

    // Waits until the pushes and exchanges already asked have reached the folder and, for an
    // exchange, come back (tests, quitting). Main thread.
    void waitForPendingPushes();

    // The store's report of keys changed elsewhere; any thread. Hands on to the main thread.
    void handleExternalChange(const QStringList& keys);
    void applyExternalChange(const QStringList& keys);

    bool isEnabled() const;
    // Records the time of the exchange and posts "Tirn.CloudSettingsDidSync".
    void markSynced();

    // A retention setting from elsewhere that would start deleting data here, where deletion
    // is off, is refused.
    static bool wouldEnablePurge(const QString& key, const std::optional<SettingsValue>& remote,
                                 const std::optional<SettingsValue>& local);
    // What a pull stores for `key` (nothing: the local value stays), logging a refusal.
    static std::optional<SettingsValue> pulledValue(const QString& key, const std::optional<SettingsValue>& remote,
                                                    const std::optional<SettingsValue>& local);

    std::shared_ptr<UbiquitousKeyValueStore> keyValueStore() const;
    void setKeyValueStore(std::shared_ptr<UbiquitousKeyValueStore> store);

    ~CloudSettingsSync();

private:
    CloudSettingsSync();
    void pullAll(const SettingsSuite& defaults);
    static std::optional<SettingsSuite> userDefaults();
    bool switchedOff() const;
    // Lets a store of the sync folder read it on the exchanges' queue.
    void giveFolderQueue(const std::shared_ptr<UbiquitousKeyValueStore>& store) const;
    // Sets or removes `key` unless the store already agrees; whether it changed anything.
    static bool storeValue(UbiquitousKeyValueStore& kv, const std::optional<SettingsValue>& value, const QString& key);
    // Synchronizes `kv` on the queue, then runs `then` on the main thread.
    void synchronizeThen(const std::shared_ptr<UbiquitousKeyValueStore>& kv, std::function<void()> then);

    mutable std::shared_ptr<UbiquitousKeyValueStore> m_kvStore;
    QMetaObject::Connection m_observer;
    std::unique_ptr<SerialQueue> m_pushes;
    std::atomic<int> m_deferredPushes{0}; // setters' pushes waiting for the store's first reading
    int m_exchanges = 0;                  // main thread: exchanges whose step on the main thread is still to come
};

} // namespace tirn
