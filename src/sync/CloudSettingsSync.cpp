/*
 * Carries the mirrored settings both ways between the group settings suite and a key-value store.
 * Calls to `synchronize` run on one serial queue, and `synchronizeThen` posts the step that
 * follows back to the application's thread, where the suite is read and written. A pull passes
 * remote values through `pulledValue`, which may turn them down, while a push skips what the store
 * already holds. One mutex guards the store pointer and its observer; two counters track work
 * still under way. `start` has to run after the store is in place, because it connects the
 * observer.
 */
#include "sync/CloudSettingsSync.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/NotificationCenter.h"
#include "base/SerialQueue.h"
#include "model/SharedDefaultsKey.h"
#include "platform/UbiquitousKeyValueStore.h"
#include "sync/FolderKeyValueStore.h"

#include <QCoreApplication>
#include <QSet>

#include <cmath>
#include <limits>
#include <mutex>

namespace tirn {

namespace {

// Guards `m_kvStore` and `m_observer`. It is not recursive, so `keyValueStore()` must not be
// called while it is held; `start` fetches the store before taking it.
std::mutex& storeMutex()
{
    static std::mutex m;
    return m;
}

QString raw(SharedDefaultsKey key)
{
    return shared_defaults_key::rawValue(key);
}

QStringList mirroredKeys()
{
    QStringList keys;
    for (const SharedDefaultsKey key : shared_defaults_key::allCases())
        if (shared_defaults_key::isMirrored(key))
            keys.append(raw(key));
    return keys;
}

// Only integers and reals are numbers here; a real reads as its integer part.
std::optional<qint64> asNumber(const std::optional<SettingsValue>& value)
{
    if (!value)
        return std::nullopt;
    if (const auto* i = std::get_if<qint64>(&*value))
        return *i;
    if (const auto* d = std::get_if<double>(&*value)) {
        if (!std::isfinite(*d))
            return std::nullopt;
        // The literal rounds up to 2^63 as a double, one more than a qint64 can hold, so `>=` has
        // to catch it before the cast, which would be undefined. Inside the range 2.9 gives 2 and
        // -2.9 gives -2.
        if (*d >= 9223372036854775807.0)
            return std::numeric_limits<qint64>::max();
        if (*d <= -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        return qint64(std::trunc(*d));
    }
    return std::nullopt;
}

QString asText(const SettingsValue& value)
{
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, double>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<T, QString>)
                return v;
            else if constexpr (std::is_same_v<T, QStringList>)
                return QLatin1Char('(') + v.join(QStringLiteral(", ")) + QLatin1Char(')');
            else
                return QStringLiteral("<%1 octets>").arg(v.size());
        },
        value);
}

template <typename T>
std::optional<SettingsValue> wrap(const std::optional<T>& v)
{
    return v ? std::optional<SettingsValue>(SettingsValue(*v)) : std::nullopt;
}

} // namespace

CloudSettingsSync::CloudSettingsSync() : m_pushes(std::make_unique<SerialQueue>("tirn.kv-push"))
{
}

// Defined here because the header only forward-declares SerialQueue, and the unique_ptr needs the
// complete type to delete it.
CloudSettingsSync::~CloudSettingsSync() = default;

void CloudSettingsSync::waitForPendingPushes()
{
    // An exchange goes back and forth between the queue and this thread: its steps posted
    // here run now, until none is under way.
    do {
        // The empty job returns once the jobs queued before it have run; the posted steps are then
        // delivered by hand. A manual sync needs two passes: its first step takes the count from 1
        // to 0, then opens the second exchange, which makes it 1 again. Without an application no
        // step can come back, so one pass is enough.
        m_pushes->sync([] {});
        if (auto* app = QCoreApplication::instance())
            QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
    } while (m_exchanges > 0 && QCoreApplication::instance());
}

void CloudSettingsSync::synchronizeThen(const std::shared_ptr<UbiquitousKeyValueStore>& kv, std::function<void()> then)
{
    // Counted before the job is queued, so a wait that begins right after this call already sees
    // the exchange.
    ++m_exchanges;
    m_pushes->async([this, kv, then = std::move(then)] {
        kv->synchronize();
        auto* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [this, then] {
                // Counted down before `then` runs: if `then` itself called `waitForPendingPushes`,
                // it would otherwise find its own exchange still open and loop for ever.
                --m_exchanges;
                then();
            },
            Qt::QueuedConnection);
    });
}

CloudSettingsSync& CloudSettingsSync::shared()
{
    static CloudSettingsSync instance;
    return instance;
}

// Creates the standard store on first use. Callers get a shared pointer of their own, so a store
// replaced during an exchange lives until that exchange lets go of it.
std::shared_ptr<UbiquitousKeyValueStore> CloudSettingsSync::keyValueStore() const
{
    std::lock_guard lock(storeMutex());
    if (!m_kvStore) {
        m_kvStore = FolderKeyValueStore::standard();
        giveFolderQueue(m_kvStore);
    }
    return m_kvStore;
}

// The observer of the old store is cut and none is connected to the new one; that takes a call to
// `start`. After a null `store`, the next `keyValueStore()` creates the standard one.
void CloudSettingsSync::setKeyValueStore(std::shared_ptr<UbiquitousKeyValueStore> store)
{
    std::lock_guard lock(storeMutex());
    if (m_observer)
        QObject::disconnect(m_observer);
    m_kvStore = std::move(store);
    giveFolderQueue(m_kvStore);
}

void CloudSettingsSync::giveFolderQueue(const std::shared_ptr<UbiquitousKeyValueStore>& store) const
{
    // The store's own reads of the folder (its first use, the watch's and the timer's rescans)
    // take their turn among the exchanges; a job of a store replaced meanwhile is dropped.
    auto* folder = qobject_cast<FolderKeyValueStore*>(store.get());
    if (!folder)
        return;
    // The weak pointer keeps this function from owning the store it is handed to, which could keep
    // that store alive for ever. Once locked, `alive` holds the store until the job ends.
    folder->setFolderQueue(
        [queue = m_pushes.get(), weak = std::weak_ptr<UbiquitousKeyValueStore>(store)](std::function<void()> job) {
            queue->async([weak, job = std::move(job)] {
                if (const auto alive = weak.lock())
                    job();
            });
        });
}

std::optional<SettingsSuite> CloudSettingsSync::userDefaults()
{
    return SettingsSuite::group();
}

bool CloudSettingsSync::isEnabled() const
{
    return !switchedOff();
}

bool CloudSettingsSync::switchedOff() const
{
    // The group suite alone decides; absent, or anything but a Boolean, counts as on.
    const auto defaults = userDefaults();
    // Comparing with `false` matches a stored false and nothing else; a plain negation would also
    // take an absent value for off.
    return defaults && defaults->boolean(raw(SharedDefaultsKey::iCloudSyncEnabled)) == false;
}

void CloudSettingsSync::start()
{
    const auto kv = keyValueStore();
    {
        std::lock_guard lock(storeMutex());
        if (m_observer)
            QObject::disconnect(m_observer);
        // The observer is connected even when the switch is off, because `applyExternalChange`
        // checks the switch for itself. The direct connection runs the handler on whichever thread
        // emits, and the handler then hands over to the application's thread.
        m_observer = QObject::connect(
            kv.get(), &UbiquitousKeyValueStore::changedExternally, kv.get(),
            [this](const QStringList& keys) { handleExternalChange(keys); }, Qt::DirectConnection);
    }
    if (!isEnabled())
        return;
    synchronizeThen(kv, [this] {
        if (const auto defaults = userDefaults())
            pullAll(*defaults);
        markSynced();
    });
}

// The pull comes before the push, so remote values win except where `pulledValue` declines them,
// and the push then sends the local ones. With a remote `dictatedWordsBest` of 90 and a local 120,
// the pull leaves 120 and the push stores 120. The second exchange carries those writes to the
// folder before `done` is called.
void CloudSettingsSync::syncNow(std::function<void()> done)
{
    if (switchedOff()) {
        if (done)
            done();
        return;
    }
    synchronizeThen(keyValueStore(), [this, done] {
        if (const auto defaults = userDefaults())
            pullAll(*defaults);
        const auto kv = push();
        synchronizeThen(kv, [this, done] {
            markSynced();
            if (done)
                done();
        });
    });
}

std::shared_ptr<UbiquitousKeyValueStore> CloudSettingsSync::push()
{
    const auto kv = keyValueStore();
    const auto defaults = userDefaults();
    if (!defaults)
        return kv;
    for (const QString& key : mirroredKeys()) {
        const auto local = defaults->value(key);
        if (!local)
            continue; // an absent local value never removes the remote one
        const auto remote = kv->object(key);
        if (remote && sameSettingsValue(*remote, *local))
            continue;
        kv->set(key, *local);
    }
    return kv;
}

bool CloudSettingsSync::wouldEnablePurge(const QString& key, const std::optional<SettingsValue>& remote,
                                         const std::optional<SettingsValue>& local)
{
    const auto r = asNumber(remote);
    const auto l = asNumber(local);
    // Deletion by age counts as on from 1 day. A remote 30 is refused when the local value is
    // absent or 0, but accepted over a local 90, where deletion is already on. A remote 0 passes.
    if (key == raw(SharedDefaultsKey::dictationRetentionDays) || key == raw(SharedDefaultsKey::noteRetentionDays))
        return r && *r >= 1 && (!l || *l < 1);
    if (key == raw(SharedDefaultsKey::dictationAudioRetentionCount)) {
        // For the count, 0 to 999,999 means that deletion is on. A remote 50 is refused over a
        // local -1 or 1,000,000. Unlike with the days, an absent local value does not lead to a
        // refusal.
        const auto kept = [](qint64 n) { return n >= 0 && n <= 999'999; };
        return r && kept(*r) && l && !kept(*l);
    }
    return false;
}

std::optional<SettingsValue> CloudSettingsSync::pulledValue(const QString& key,
                                                            const std::optional<SettingsValue>& remote,
                                                            const std::optional<SettingsValue>& local)
{
    if (!remote)
        return std::nullopt; // removed elsewhere: the local value stays
    if (wouldEnablePurge(key, remote, local)) {
        debugLog(QStringLiteral("SYNC réglages : pull IGNORÉ — ") + key + QLatin1Char('=') + asText(*remote)
                     + QStringLiteral(" activerait une purge (local inactif). Activer une suppression automatique "
                                      "exige un geste sur CET appareil."),
                 QStringLiteral("SYNC"));
        return std::nullopt;
    }
    if (key == raw(SharedDefaultsKey::dictatedWordsBest)) {
        // The best count never decreases through a pull.
        const qint64 theirs = asNumber(remote).value_or(0);
        // A local value that is not an integer counts as 0. Equal counts write nothing, and a
        // larger remote one is stored as an integer even if it arrived as a real.
        const qint64 ours = local && std::holds_alternative<qint64>(*local) ? std::get<qint64>(*local) : 0;
        return ours < theirs ? std::optional<SettingsValue>(theirs) : std::nullopt;
    }
    return remote;
}

void CloudSettingsSync::pullValue(const QString& key, const SettingsSuite& defaults)
{
    const auto remote = keyValueStore()->object(key);
    if (!remote)
        return;
    if (const auto value = pulledValue(key, remote, defaults.value(key)))
        defaults.setValue(key, value);
}

// Does not look at the switch; callers do that first. The accepted values are gathered so that the
// suite is written through one call.
void CloudSettingsSync::pullAll(const SettingsSuite& defaults)
{
    const auto kv = keyValueStore();
    QList<QPair<QString, std::optional<SettingsValue>>> writes;
    for (const QString& key : mirroredKeys()) {
        const auto remote = kv->object(key);
        if (!remote)
            continue;
        if (auto value = pulledValue(key, remote, defaults.value(key)))
            writes.append({key, std::move(value)});
    }
    defaults.setValues(writes);
}

void CloudSettingsSync::pushValue(const std::optional<SettingsValue>& value, const QString& key)
{
    if (switchedOff())
        return;
    const auto kv = keyValueStore();
    const auto send = [this, kv] {
        kv->synchronize();
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [this] { markSynced(); }, Qt::QueuedConnection);
    };
    const auto* folder = qobject_cast<FolderKeyValueStore*>(kv.get());
    // The count keeps pushes in order. Suppose 1 waits on the queue for a key and the store
    // finishes loading: a push of 2 made directly would land first, and the waiting 1 would then
    // overwrite it.
    if ((folder && !folder->isLoaded()) || m_deferredPushes > 0) {
        // The store has yet to read this computer's file: the value is compared with what the
        // file holds on the queue, after that reading, and the pushes after it wait their turn.
        ++m_deferredPushes;
        m_pushes->async([this, kv, value, key, send] {
            const bool changed = storeValue(*kv, value, key);
            // Lowered after the value is in the store, so no direct push can overtake it, and
            // before `send`, so later pushes need not wait for the folder.
            --m_deferredPushes;
            if (changed)
                send();
        });
        return;
    }
    // The store answers from memory at once; its file and the other devices' follow here.
    if (storeValue(*kv, value, key))
        m_pushes->async(send);
}

// Also runs on the queue for deferred pushes, so it works on the store it is given and touches no
// member.
bool CloudSettingsSync::storeValue(UbiquitousKeyValueStore& kv, const std::optional<SettingsValue>& value,
                                   const QString& key)
{
    const auto current = kv.object(key);
    if (value) {
        if (current && sameSettingsValue(*current, *value))
            return false;
        kv.set(key, *value);
    } else {
        if (!current)
            return false;
        kv.remove(key);
    }
    return true;
}

void CloudSettingsSync::pushValue(std::optional<qint64> value, const QString& key)
{
    // `wrap` yields the general optional type, so this call reaches the main overload instead of
    // calling itself. An empty optional stays empty and removes the key.
    pushValue(wrap(value), key);
}
void CloudSettingsSync::pushValue(const std::optional<QString>& value, const QString& key)
{
    pushValue(wrap(value), key);
}
void CloudSettingsSync::pushValue(std::optional<bool> value, const QString& key)
{
    pushValue(wrap(value), key);
}
void CloudSettingsSync::pushValue(std::optional<double> value, const QString& key)
{
    pushValue(wrap(value), key);
}

void CloudSettingsSync::handleExternalChange(const QStringList& keys)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app, [this, keys] { applyExternalChange(keys); }, Qt::QueuedConnection);
}

void CloudSettingsSync::applyExternalChange(const QStringList& keys)
{
    const auto defaults = userDefaults();
    // The switch is read here, not when the change was reported, since it may have been turned off
    // while this call was queued.
    if (!defaults || switchedOff())
        return;
    // An empty list names no key in particular, so every mirrored key is pulled.
    if (keys.isEmpty()) {
        pullAll(*defaults);
    } else {
        const QStringList mirrored = mirroredKeys();
        const QSet<QString> set(mirrored.cbegin(), mirrored.cend());
        QStringList listed;
        for (const QString& key : keys)
            if (set.contains(key) && !listed.contains(key))
                listed.append(key);
        const auto kv = keyValueStore();
        QList<QPair<QString, std::optional<SettingsValue>>> writes;
        // Values are read from the store now, so a report that waited applies the latest ones. A
        // key removed elsewhere gives nothing and the local value stays.
        for (const QString& key : listed)
            if (auto value = pulledValue(key, kv->object(key), defaults->value(key)))
                writes.append({key, std::move(value)});
        defaults->setValues(writes);
    }
    markSynced();
}

// Without a settings suite no date is recorded, but the notification still goes out.
void CloudSettingsSync::markSynced()
{
    if (const auto defaults = userDefaults())
        defaults->setReal(raw(SharedDefaultsKey::lastSyncDate), Clock::nowSince1970());
    NotificationCenter::instance().post(NotificationCenter::cloudSettingsDidSync);
}

} // namespace tirn
