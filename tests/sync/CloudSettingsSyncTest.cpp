// The settings mirror over per-device files in the sync folder, within one process: this
// process is device A, the other devices write their own files beside it.
#include "sync/CloudSettingsSync.h"

#include "SyncFixture.h"
#include "base/DebugLog.h"
#include "base/NotificationCenter.h"
#include "core/SharedDefaults.h"
#include "sync/FolderKeyValueStore.h"
#include "sync/SyncFolderDocuments.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QThread>

#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

// Drives the settings mirror from both ends: a value set on one device goes through the sync
// folder into another device's store, and from there, if the mirror accepts it, into the local
// settings group. Three levels are therefore checked apart: the files of the folder, the store's
// merged view of them, and the group that the application reads. The fixture gives the shared
// mirror a fresh store and counts its sync announcements, while further stores on the same folder
// play the other devices. A store's synchronize or rescan must run before it sees what another has
// written, and pushes must be waited for before the folder is inspected. Two stores with a
// blocking folder then show that the calling thread is not held up.
QString raw(SharedDefaultsKey key)
{
    return shared_defaults_key::rawValue(key);
}

// The store takes in files named after a UUID and refuses a name such as notes.json, so a made-up
// device needs an identifier of this form for its file to be read.
QString newDeviceID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

class CloudSettingsSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        syncRoot = chooseSyncFolder();
        // The identifier and the local copy are the ones this computer uses by default, so a later
        // store built with the same arguments resumes the same device.
        kvA = std::make_shared<FolderKeyValueStore>(
            SyncFolder::standard(), SyncFolderDocuments::deviceID(),
            QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("kvstore.json")), 1h);
        // The mirror is one object for the whole process. Handing it this store first keeps the
        // test from working on whichever store it had before.
        CloudSettingsSync::shared().setKeyValueStore(kvA);
        // With context as receiver, the connection ends when the fixture is destroyed, and a post
        // made on another thread is queued to this one. The counter then changes on the test's
        // thread alone, but such a post shows up only once the event loop has turned.
        QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted, &context,
                         [this](const QString& name, const QVariantMap&) {
                             posts += name == NotificationCenter::cloudSettingsDidSync ? 1 : 0;
                         });
    }

    // Another device's store on the same folder.
    std::shared_ptr<FolderKeyValueStore> otherDevice(const QString& id = newDeviceID())
    {
        // The default identifier is drawn anew at each call, so two calls give two devices. Each
        // gets its own local copy under the test root, because a copy shared with device A would
        // let values pass between them without going through the folder.
        return std::make_shared<FolderKeyValueStore>(
            SyncFolder::standard(), id, QDir(TestEnvironment::root()).filePath(id + QStringLiteral("/kvstore.json")),
            1h);
    }

    // Dereferenced without a check, so the settings group must exist by the time this is called.
    // Writing through it changes the stored value without a push, unlike the SharedDefaults
    // setters.
    SettingsSuite group() const { return *SettingsSuite::group(); }

    // Every file of the kv folder with its bytes' digest.
    QMap<QString, QByteArray> kvFolderState() const
    {
        QMap<QString, QByteArray> state;
        // Hidden files are listed too, so a leftover temporary file would also make two states
        // differ. A folder that does not exist yet gives an empty map.
        QDirIterator it(QDir(syncRoot).filePath(QStringLiteral("kv")), QDir::Files | QDir::Hidden);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                state.insert(f.fileName(), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
        }
        return state;
    }

    QString log()
    {
        // Lines still waiting to be written would be missing from the file, so they are flushed
        // before it is read.
        debuglog_testing::flush();
        return readDebugLog();
    }

    QString syncRoot;
    std::shared_ptr<FolderKeyValueStore> kvA;
    QObject context;
    int posts = 0;
};

// One row of the retention table: the local value before the pull (empty for an absent key), the
// value another device sends, the local value expected afterwards, and whether the refusal must be
// logged.
struct GuardCase {
    const char* name;
    SharedDefaultsKey key;
    std::optional<qint64> local;
    qint64 remote;
    std::optional<qint64> expected;
    bool refused;
};

TEST_F(CloudSettingsSyncTest, RetentionGuardRefusesOnlyWhatWouldStartAPurgeHere)
{
    // A pull is refused when it would turn on a purge that is inactive here. For days, absent and
    // 0 both mean inactive, so 30 over absent and 14 over 0 are refused, while 7 over 90 only
    // shortens an active purge. For the audio count a million is the inactive value and absent is
    // not, so 50 over 1,000,000 is refused but 50 over absent is accepted.
    const GuardCase cases[] = {
        {"days over absent", SharedDefaultsKey::dictationRetentionDays, std::nullopt, 30, std::nullopt, true},
        {"days off over 30", SharedDefaultsKey::dictationRetentionDays, 30, 0, 0, false},
        {"days 7 over 90", SharedDefaultsKey::dictationRetentionDays, 90, 7, 7, false},
        {"note days over off", SharedDefaultsKey::noteRetentionDays, 0, 14, 0, true},
        {"audio 50 over a million", SharedDefaultsKey::dictationAudioRetentionCount, 1'000'000, 50, 1'000'000, true},
        {"audio 50 over absent", SharedDefaultsKey::dictationAudioRetentionCount, std::nullopt, 50, 50, false},
        {"audio two million over 50", SharedDefaultsKey::dictationAudioRetentionCount, 50, 2'000'000, 2'000'000, false},
    };
    auto b = otherDevice();
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each row, otherwise a refusal logged by an earlier row could
        // satisfy this one.
        deleteDebugLog();
        // Rows share keys, so an empty local value has to remove what the row before left: the
        // audio count is 1,000,000 after the fifth row and must be absent for the sixth.
        group().setInteger(raw(c.key), c.local);
        b->set(raw(c.key), SettingsValue(c.remote));
        b->synchronize();
        kvA->synchronize();
        // The remote value must have reached the store even in the refused rows. This places the
        // refusal in the mirror, between store and group, and shows that it is not a value that
        // failed to arrive.
        ASSERT_EQ(kvA->object(raw(c.key)), std::optional<SettingsValue>(c.remote));
        CloudSettingsSync::shared().applyExternalChange({raw(c.key)});
        EXPECT_EQ(group().integer(raw(c.key)), c.expected);
        // Tells an absent key from one that holds a value: a refusal over an absent key must not
        // leave a 0 behind.
        EXPECT_EQ(group().contains(raw(c.key)), c.expected.has_value());
        EXPECT_EQ(
            log().contains(QStringLiteral("SYNC réglages : pull IGNORÉ — %1=%2 activerait une purge (local inactif).")
                               .arg(raw(c.key))
                               .arg(c.remote)),
            c.refused);
    }
}

TEST_F(CloudSettingsSyncTest, BestCountNeverFallsAndTheManualSyncSendsItBack)
{
    const QString key = raw(SharedDefaultsKey::dictatedWordsBest);
    // Written straight to the group, so nothing is pushed yet and B's 900 is the only value in the
    // folder.
    group().setInteger(key, 1200);
    auto b = otherDevice();
    b->set(key, SettingsValue(qint64(900)));
    b->synchronize();
    kvA->synchronize();
    CloudSettingsSync::shared().applyExternalChange({key});
    // The pull keeps the larger of the two counts, here 1200 against 900.
    EXPECT_EQ(group().integer(key), 1200);

    // The manual sync puts the higher local count back in the folder, so B, which wrote 900, reads
    // 1200 after its next exchange.
    CloudSettingsSync::shared().syncNow();
    CloudSettingsSync::shared().waitForPendingPushes();
    b->synchronize();
    EXPECT_EQ(b->object(key), std::optional<SettingsValue>(qint64(1200)));

    // A higher count from elsewhere is still accepted: 1500 replaces 1200.
    b->set(key, SettingsValue(qint64(1500)));
    b->synchronize();
    kvA->synchronize();
    CloudSettingsSync::shared().applyExternalChange({key});
    EXPECT_EQ(group().integer(key), 1500);
}

TEST_F(CloudSettingsSyncTest, SwitchOffPushesNothingIgnoresChangesYetStartStillObserves)
{
    const QString model = raw(SharedDefaultsKey::globalAIModel);
    auto b = otherDevice();
    b->set(raw(SharedDefaultsKey::dictationSessionDuration), SettingsValue(qint64(5)));
    b->synchronize();
    group().setBoolean(raw(SharedDefaultsKey::iCloudSyncEnabled), false);
    const auto before = kvFolderState();
    // With an empty state the comparison below would hold even if the kv folder were never found.
    // B's file makes it meaningful.
    ASSERT_FALSE(before.isEmpty());

    CloudSettingsSync::shared().start();
    // This setter would normally trigger a push. With the switch off the value has to stay in the
    // group and leave the bytes of the folder alone.
    SharedDefaults::setString(QStringLiteral("modèle local"), SharedDefaultsKey::globalAIModel);
    CloudSettingsSync::shared().syncNow();
    CloudSettingsSync::shared().waitForPendingPushes();
    EXPECT_EQ(group().string(model), QStringLiteral("modèle local"));
    EXPECT_EQ(kvFolderState(), before);
    EXPECT_EQ(posts, 0);
    // B's 5 was in the folder before the start, so its absence here shows that neither the start
    // nor the manual sync pulled it.
    EXPECT_FALSE(group().contains(raw(SharedDefaultsKey::dictationSessionDuration)));

    b->set(model, SettingsValue(QStringLiteral("modèle de B")));
    b->synchronize();
    // The rescan makes the store notice B's new file, and the short spin gives a wrongly accepted
    // change time to reach the group before its absence is checked.
    kvA->rescan();
    spinFor(100ms);
    EXPECT_EQ(group().string(model), QStringLiteral("modèle local"));
    EXPECT_EQ(posts, 0);

    // The observer registered while off serves once the switch is on again.
    group().setBoolean(raw(SharedDefaultsKey::iCloudSyncEnabled), true);
    b->set(model, SettingsValue(QStringLiteral("modèle de B, encore")));
    b->synchronize();
    kvA->rescan();
    EXPECT_TRUE(spinUntil([&] { return group().string(model) == QStringLiteral("modèle de B, encore"); }));
    // One announcement for the one change accepted. What happened while the switch was off is not
    // counted afterwards.
    EXPECT_EQ(posts, 1);
}

TEST_F(CloudSettingsSyncTest, ValuesKeepTheirTypesAndARemovalElsewhereKeepsTheLocalValue)
{
    const QString computers = raw(SharedDefaultsKey::helperComputers);
    const QString duration = raw(SharedDefaultsKey::dictationSessionDuration);
    const QString rotation = raw(SharedDefaultsKey::appIconRotation);
    const QStringList list{QStringLiteral("bureau"), QStringLiteral("portable")};
    auto b = otherDevice();
    // A list, an integer and a boolean cross the JSON file. The comparisons below are on the
    // variant, so a boolean coming back as the integer 1 would fail.
    b->set(computers, SettingsValue(list));
    b->set(duration, SettingsValue(qint64(45)));
    b->set(rotation, SettingsValue(true));
    b->synchronize();
    CloudSettingsSync::shared().start();
    CloudSettingsSync::shared().waitForPendingPushes();
    EXPECT_EQ(group().value(computers), std::optional<SettingsValue>(list));
    EXPECT_EQ(group().value(duration), std::optional<SettingsValue>(qint64(45)));
    EXPECT_EQ(group().value(rotation), std::optional<SettingsValue>(true));

    b->remove(duration);
    b->synchronize();
    kvA->synchronize();
    // The removal has reached this device's store, so the value that survives below is kept by the
    // mirror and not by a stale store.
    EXPECT_FALSE(kvA->object(duration).has_value());
    CloudSettingsSync::shared().applyExternalChange({duration});
    EXPECT_EQ(group().value(duration), std::optional<SettingsValue>(qint64(45)));

    // Back the other way: this device's values reach B as they are stored.
    SharedDefaults::setInteger(90, SharedDefaultsKey::dictationRetentionDays);
    CloudSettingsSync::shared().waitForPendingPushes();
    b->synchronize();
    EXPECT_EQ(b->object(raw(SharedDefaultsKey::dictationRetentionDays)), std::optional<SettingsValue>(qint64(90)));
    // B's list is still a list after this device has pushed, so the exchange did not rewrite it in
    // another type.
    EXPECT_EQ(b->object(computers), std::optional<SettingsValue>(list));
}

TEST_F(CloudSettingsSyncTest, AChangeListingOnlyUnmirroredKeysStillStampsTheSync)
{
    const QString lastSync = raw(SharedDefaultsKey::lastSyncDate);
    const QString language = raw(SharedDefaultsKey::appLanguageChoice);
    auto b = otherDevice();
    b->set(language, SettingsValue(QStringLiteral("de")));
    b->synchronize();
    kvA->synchronize();
    // The stamp must be missing beforehand, otherwise its presence after the change would prove
    // nothing.
    ASSERT_FALSE(group().contains(lastSync));
    // Neither key belongs to the mirrored set. The change is still stamped and announced, but B's
    // language stays out of the group although the store holds it.
    CloudSettingsSync::shared().applyExternalChange({language, QStringLiteral("murmelbrook.cloudkit.migrated")});
    EXPECT_TRUE(group().real(lastSync).has_value());
    EXPECT_FALSE(group().contains(language));
    EXPECT_EQ(posts, 1);

    // Writing a key outside the mirror set never reaches the store.
    const auto before = kvFolderState();
    SharedDefaults::setString(QStringLiteral("fr"), SharedDefaultsKey::appLanguageChoice);
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);
    EXPECT_EQ(kvFolderState(), before);
    EXPECT_EQ(posts, 1);
}

TEST_F(CloudSettingsSyncTest, OwnWriteIsNoExternalChangeAndPostsOnce)
{
    int external = 0;
    // Counts the changes that the store attributes to other devices. This device's own file lies
    // in the folder that is rescanned, so the store has to tell its own writes apart.
    QObject::connect(kvA.get(), &UbiquitousKeyValueStore::changedExternally, &context, [&external] { ++external; });
    SharedDefaults::setString(QStringLiteral("claude"), SharedDefaultsKey::globalAIModel);
    EXPECT_TRUE(spinUntil([this] { return posts == 1; }));
    // The same value again changes nothing and posts nothing.
    SharedDefaults::setString(QStringLiteral("claude"), SharedDefaultsKey::globalAIModel);
    CloudSettingsSync::shared().waitForPendingPushes();
    // An absence can only be checked after some waiting: a second announcement still queued would
    // be delivered during this spin.
    spinFor(100ms);
    EXPECT_EQ(posts, 1);
    kvA->rescan();
    spinFor(100ms);
    EXPECT_EQ(external, 0);
    // The mask keeps the read bits of group and others, and comparing with an empty set requires
    // both to be off on this device's file.
    EXPECT_EQ(QFileInfo(QDir(syncRoot).filePath(QStringLiteral("kv/") + SyncFolderDocuments::deviceID()
                                                + QStringLiteral(".json")))
                      .permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

// A store whose folder is slow: each exchange records the thread it ran on and the value it sent.
class SlowFolderStore : public UbiquitousKeyValueStore {
public:
    std::optional<SettingsValue> object(const QString& key) const override
    {
        std::lock_guard lock(mutex);
        const auto found = values.constFind(key);
        return found == values.constEnd() ? std::nullopt : std::optional<SettingsValue>(*found);
    }
    void set(const QString& key, const SettingsValue& value) override
    {
        std::lock_guard lock(mutex);
        values.insert(key, value);
    }
    void remove(const QString& key) override
    {
        std::lock_guard lock(mutex);
        values.remove(key);
    }
    bool synchronize() override
    {
        // Slept before the lock is taken, so setters can go on changing the values while an
        // exchange is under way.
        QThread::msleep(50);
        std::unique_lock lock(mutex);
        // A folder that does not answer while held (bounded, should the caller be this thread).
        (void)released.wait_for(lock, 5s, [this] { return !held; });
        // Recorded after the wait, so the list counts exchanges that were answered and not those
        // merely begun.
        threads.push_back(QThread::currentThread());
        // Reads the value as it is now, which may be newer than the one whose setter asked for
        // this exchange.
        sent.append(values.value(raw(SharedDefaultsKey::globalAIModel)));
        return true;
    }

    void hold(bool on)
    {
        {
            std::lock_guard lock(mutex);
            held = on;
        }
        // Notified after the lock is released, so a woken exchange can take the mutex at once.
        released.notify_all();
    }

    mutable std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    QHash<QString, SettingsValue> values;
    std::vector<QThread*> threads;
    QList<SettingsValue> sent;
};

TEST_F(CloudSettingsSyncTest, ASettersPushLeavesTheFolderToAQueueThatKeepsTheOrder)
{
    auto slow = std::make_shared<SlowFolderStore>();
    CloudSettingsSync::shared().setKeyValueStore(slow);
    const QStringList models{QStringLiteral("premier"), QStringLiteral("deuxième"), QStringLiteral("troisième")};
    for (const QString& model : models)
        SharedDefaults::setString(model, SharedDefaultsKey::globalAIModel);
    CloudSettingsSync::shared().waitForPendingPushes();
    // The lists are filled on another thread, so they are read under the store's mutex.
    std::lock_guard lock(slow->mutex);
    // Each of the three setters leads to its own exchange; they are not merged into one.
    ASSERT_EQ(slow->threads.size(), 3u);
    for (QThread* thread : slow->threads)
        EXPECT_NE(thread, QThread::currentThread());
    // Each exchange sent at least the value set before it, never an older one after a newer.
    qsizetype previous = -1;
    for (const SettingsValue& sent : slow->sent) {
        const qsizetype at = models.indexOf(std::get<QString>(sent));
        EXPECT_GE(at, previous);
        previous = at;
    }
    EXPECT_EQ(slow->sent.back(), SettingsValue(models.back()));
    EXPECT_TRUE(spinUntil([this] { return posts == 3; }));
}

TEST_F(CloudSettingsSyncTest, TheStartAndTheManualSyncReturnBeforeTheFolderAnswersAndTheResultFollows)
{
    const QString model = raw(SharedDefaultsKey::globalAIModel);
    const QString duration = raw(SharedDefaultsKey::dictationSessionDuration);
    auto slow = std::make_shared<SlowFolderStore>();
    // Placed in the store directly, as if another device had written it before this one started.
    slow->values.insert(model, SettingsValue(QStringLiteral("modèle d'ailleurs")));
    CloudSettingsSync::shared().setKeyValueStore(slow);

    slow->hold(true);
    CloudSettingsSync::shared().start();
    // Reached while the folder is still held, so the start has returned without an answer and has
    // neither changed the group nor announced anything.
    EXPECT_FALSE(group().contains(model));
    EXPECT_EQ(posts, 0);
    slow->hold(false);
    CloudSettingsSync::shared().waitForPendingPushes();
    EXPECT_EQ(group().string(model), QStringLiteral("modèle d'ailleurs"));
    EXPECT_EQ(posts, 1);

    // The manual sync: the folder is read, then what this computer alone holds is sent.
    group().setInteger(duration, 45);
    slow->hold(true);
    CloudSettingsSync::shared().syncNow();
    // The local 45 is not in the store yet: sending comes after the folder has been read, and that
    // reading is still blocked.
    EXPECT_FALSE(slow->object(duration).has_value());
    EXPECT_EQ(posts, 1);
    slow->hold(false);
    CloudSettingsSync::shared().waitForPendingPushes();
    EXPECT_EQ(slow->object(duration), std::optional<SettingsValue>(qint64(45)));
    EXPECT_EQ(posts, 2);
    std::lock_guard lock(slow->mutex);
    // One start and one manual sync make three exchanges in all, none of them on the calling
    // thread.
    ASSERT_EQ(slow->threads.size(), 3u);
    for (QThread* thread : slow->threads)
        EXPECT_NE(thread, QThread::currentThread());
}

// This computer's store on a folder whose reads do not answer while held.
class StalledFolderStore : public FolderKeyValueStore {
public:
    using FolderKeyValueStore::FolderKeyValueStore;

    void hold(bool on)
    {
        {
            std::lock_guard lock(mutex);
            held = on;
        }
        released.notify_all();
    }
    int waiting() const
    {
        std::lock_guard lock(mutex);
        return stalled;
    }

    mutable std::mutex mutex;
    mutable std::condition_variable released;
    bool held = false;
    mutable int stalled = 0;
    mutable std::vector<QThread*> readers;

protected:
    // Holds up reading alone; writing goes its usual way. The fields are mutable because this
    // override is const, and the real read runs after the lock is released, so hold and waiting
    // stay usable meanwhile.
    std::optional<QByteArray> readFolderFile(const QString& path) const override
    {
        {
            std::unique_lock lock(mutex);
            readers.push_back(QThread::currentThread());
            // Counts readers between arrival and release, so a value above zero from waiting
            // proves that a read has really reached the folder.
            ++stalled;
            // Bounded, should the reader be the test's own thread.
            (void)released.wait_for(lock, 5s, [this] { return !held; });
            --stalled;
        }
        return FolderKeyValueStore::readFolderFile(path);
    }
};

TEST_F(CloudSettingsSyncTest, TheFirstUseAndTheRescansReadAStalledFolderOffTheMainThread)
{
    const QString model = raw(SharedDefaultsKey::globalAIModel);
    const QString duration = raw(SharedDefaultsKey::dictationSessionDuration);
    const QString local = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("kvstore.json"));
    {
        // What this computer wrote in an earlier run, and another computer's value.
        FolderKeyValueStore earlier(SyncFolder::standard(), SyncFolderDocuments::deviceID(), local, 1h);
        earlier.set(duration, SettingsValue(qint64(45)));
        ASSERT_TRUE(earlier.synchronize());
    }
    auto b = otherDevice();
    b->set(model, SettingsValue(QStringLiteral("modèle de B")));
    b->synchronize();

    auto stalled =
        std::make_shared<StalledFolderStore>(SyncFolder::standard(), SyncFolderDocuments::deviceID(), local, 1h);
    stalled->hold(true);
    CloudSettingsSync::shared().setKeyValueStore(stalled);
    CloudSettingsSync::shared().start();
    // The event loop turns (the watch starts) while the folder is still to answer.
    EXPECT_TRUE(spinUntil([&] { return stalled->waiting() > 0; }));
    spinFor(50ms);
    EXPECT_FALSE(group().contains(duration));
    EXPECT_FALSE(group().contains(model));
    EXPECT_EQ(posts, 0);
    // A setter's push meanwhile waits for that reading: the value the file holds is not sent again.
    SharedDefaults::setInteger(45, SharedDefaultsKey::dictationSessionDuration);
    stalled->hold(false);
    CloudSettingsSync::shared().waitForPendingPushes();
    EXPECT_EQ(group().value(duration), std::optional<SettingsValue>(qint64(45)));
    EXPECT_EQ(group().string(model), QStringLiteral("modèle de B"));
    // The start's own mark, and the change that the first reading of the folder reported.
    EXPECT_EQ(posts, 2);

    // A rescan, as the watch or the timer asks for it: the change arrives once the folder answers.
    b->set(model, SettingsValue(QStringLiteral("modèle de B, encore")));
    b->synchronize();
    stalled->hold(true);
    // Asks for the reading and returns, unlike rescan, which has reported its changes by the time
    // it returns. That is why the new value is awaited below.
    stalled->requestRescan();
    EXPECT_TRUE(spinUntil([&] { return stalled->waiting() > 0; }));
    EXPECT_EQ(group().string(model), QStringLiteral("modèle de B"));
    EXPECT_EQ(posts, 2);
    stalled->hold(false);
    EXPECT_TRUE(spinUntil([&] { return group().string(model) == QStringLiteral("modèle de B, encore"); }));
    EXPECT_EQ(posts, 3);
    std::lock_guard lock(stalled->mutex);
    ASSERT_FALSE(stalled->readers.empty());
    for (QThread* thread : stalled->readers)
        EXPECT_NE(thread, QThread::currentThread());
}

TEST_F(CloudSettingsSyncTest, BadFilesInTheFolderChangeNothingAndAreLogged)
{
    const QString kv = QDir(syncRoot).filePath(QStringLiteral("kv"));
    // No store has exchanged anything yet, so the folder may not exist and the files could not be
    // created in it.
    QDir().mkpath(kv);
    const QString model = raw(SharedDefaultsKey::globalAIModel);
    // The time is far in the future, so if one of the bad files were accepted its value would win
    // and show up as intrus.
    const QByteArray valid = QByteArrayLiteral(
        R"({"values":{"murmelbrook.ai.model":{"at":9999999999999,"value":{"type":"string","value":"intrus"}}}})");
    const auto writeFile = [&](const QString& name, const QByteArray& bytes) {
        QFile f(QDir(kv).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    writeFile(QStringLiteral("notes.json"), valid);
    const QString big = newDeviceID() + QStringLiteral(".json");
    writeFile(big, valid);
    {
        QFile f(QDir(kv).filePath(big));
        // Well-formed content under an acceptable name, stretched to 50 MiB, so that size is the
        // one reason left to refuse it.
        ASSERT_TRUE(f.resize(50LL * 1024 * 1024));
    }
    const QString broken = newDeviceID() + QStringLiteral(".json");
    // Without its last three closing braces the document is cut short, as a half-copied file would
    // be.
    writeFile(broken, valid.left(valid.size() - 3));

    int external = 0;
    QObject::connect(kvA.get(), &UbiquitousKeyValueStore::changedExternally, &context, [&external] { ++external; });
    kvA->rescan();
    // The second pass meets the same three files again; the counts of 1 below require each refusal
    // to be logged once and not at each pass.
    kvA->rescan();
    EXPECT_EQ(external, 0);
    EXPECT_FALSE(kvA->object(model).has_value());
    const QString text = log();
    EXPECT_EQ(text.count(QStringLiteral("fichier notes.json ignoré — nom inattendu")), 1);
    EXPECT_EQ(text.count(QStringLiteral("fichier %1 ignoré — trop volumineux").arg(big)), 1);
    EXPECT_EQ(text.count(QStringLiteral("fichier %1 ignoré — JSON invalide").arg(broken)), 1);

    // A sound file beside them is read.
    writeFile(newDeviceID() + QStringLiteral(".json"), valid);
    // The same bytes are accepted under a new device name, which shows that the refusals above
    // came from the name, the size and the cut, not from the content.
    kvA->rescan();
    EXPECT_EQ(external, 1);
    EXPECT_EQ(kvA->object(model), std::optional<SettingsValue>(QStringLiteral("intrus")));
}

TEST_F(CloudSettingsSyncTest, LatestWriteWinsAndTiesGoToTheLargerDevice)
{
    const QString key = raw(SharedDefaultsKey::activeModeName);
    const QString kv = QDir(syncRoot).filePath(QStringLiteral("kv"));
    QDir().mkpath(kv);
    // Builds a device file with a single entry, so that the write time and the device name are all
    // that decides between the files.
    const auto entry = [](const char* value, qint64 at) {
        return QStringLiteral(
                   R"({"values":{"murmelbrook.mode.activeName":{"at":%1,"value":{"type":"string","value":"%2"}}}})")
            .arg(at)
            .arg(QString::fromUtf8(value))
            .toUtf8();
    };
    const auto writeFile = [&](const QString& id, const QByteArray& bytes) {
        QFile f(QDir(kv).filePath(id + QStringLiteral(".json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    writeFile(QStringLiteral("11111111-1111-1111-1111-111111111111"), entry("ancien", 1000));
    writeFile(QStringLiteral("22222222-2222-2222-2222-222222222222"), entry("récent", 2000));
    kvA->rescan();
    EXPECT_EQ(kvA->object(key), std::optional<SettingsValue>(QStringLiteral("récent")));
    // Same time as récent, 2000, so the device identifier decides: the one starting with 3 is
    // larger than the one starting with 2.
    writeFile(QStringLiteral("33333333-3333-3333-3333-333333333333"), entry("égalité", 2000));
    kvA->rescan();
    EXPECT_EQ(kvA->object(key), std::optional<SettingsValue>(QStringLiteral("égalité")));
    // This device's later write wins even when its clock is behind the others'.
    kvA->set(key, SettingsValue(QStringLiteral("ici")));
    EXPECT_EQ(kvA->object(key), std::optional<SettingsValue>(QStringLiteral("ici")));
    // An exchange rereads the folder, and the three files there must not bring back an older
    // value.
    kvA->synchronize();
    EXPECT_EQ(kvA->object(key), std::optional<SettingsValue>(QStringLiteral("ici")));
}

TEST_F(CloudSettingsSyncTest, APullOfEveryKeyWritesTheGroupFileOnce)
{
    auto b = otherDevice();
    // The integer 3 goes to each mirrored key whatever its usual type; the point here is how the
    // values are written, not what they mean.
    for (const SharedDefaultsKey key : shared_defaults_key::allCases())
        if (shared_defaults_key::isMirrored(key))
            b->set(raw(key), SettingsValue(qint64(3)));
    b->synchronize();
    const QString path = group().filePath();
    // Removed so that an inode seen later belongs to a file made by the pull.
    QFile::remove(path);
    // Each replacement of the file gives it a new inode: the keys pulled must share one. Each
    // announcement waits for the file, so keys taken in one by one would each make their own.
    int writes = 0;
    QSet<ino_t> inodes;
    QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted, &context,
                     [&](const QString& name, const QVariantMap& payload) {
                         // The sync stamp is left out because it is a write of the mirror's own,
                         // not a key that was pulled.
                         const QString key = payload.value(QStringLiteral("key")).toString();
                         if (name != NotificationCenter::settingsDidChange
                             || key == raw(SharedDefaultsKey::lastSyncDate))
                             return;
                         ++writes;
                         // Returns once the group's pending values are in the file, so the stat
                         // below sees the file that holds this key.
                         EXPECT_TRUE(SettingsSuite(path).synchronize());
                         struct stat info {};
                         if (::stat(QFile::encodeName(path).constData(), &info) == 0)
                             inodes.insert(info.st_ino);
                     });
    CloudSettingsSync::shared().start();
    CloudSettingsSync::shared().waitForPendingPushes();
    // The retention days are refused here (nothing to purge locally); the other 38 arrive.
    EXPECT_EQ(group().integer(raw(SharedDefaultsKey::dictationSessionDuration)), 3);
    EXPECT_FALSE(group().contains(raw(SharedDefaultsKey::dictationRetentionDays)));
    EXPECT_EQ(writes, 38);
    EXPECT_EQ(inodes.size(), 1);
}

// Uses no fixture, so no sync folder is chosen. The value must survive through the local copy
// alone, from one store object to the next.
TEST(CloudSettingsSyncOffline, WithoutASyncFolderTheLocalCopyKeepsTheStoreWorking)
{
    const QString local = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("kvstore.json"));
    {
        FolderKeyValueStore store(SyncFolder::standard(), SyncFolderDocuments::deviceID(), local, 1h);
        store.set(QStringLiteral("murmelbrook.ai.model"), SettingsValue(QStringLiteral("hors ligne")));
        // Having no folder is not a failure: the exchange still reports success.
        EXPECT_TRUE(store.synchronize());
    }
    EXPECT_EQ(QFileInfo(local).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    // A second store on the same path stands for the next run. It answers without an exchange,
    // straight from what the first one left on disk.
    FolderKeyValueStore again(SyncFolder::standard(), SyncFolderDocuments::deviceID(), local, 1h);
    EXPECT_EQ(again.object(QStringLiteral("murmelbrook.ai.model")),
              std::optional<SettingsValue>(QStringLiteral("hors ligne")));
}

} // namespace
