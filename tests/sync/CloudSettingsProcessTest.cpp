// The settings mirror between two processes, each with its own data folders, over one sync folder.
#include "ComputerProcess.h"
#include "SyncFixture.h"
#include "base/NotificationCenter.h"
#include "core/SharedDefaults.h"
#include "platform/UbiquitousKeyValueStore.h"
#include "sync/CloudSettingsSync.h"
#include "sync/SyncFolderDocuments.h"

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

// Follows one AI model setting from a child process, computer A, to the group settings of the
// test's own process, computer B. Both sides start the shared settings sync, let its first post go
// by and set the counter back to zero, so that the counts cover only the change under test. A must
// post once and see no outside change, while B must post once and see exactly one.
const QString kModel = QStringLiteral("murmelbrook.ai.model");

struct SyncCounters {
    SyncCounters()
    {
        QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted, &context,
                         [this](const QString& name, const QVariantMap&) {
                             // The center carries posts of many names, and only the end of a
                             // settings sync counts here.
                             posts += name == NotificationCenter::cloudSettingsDidSync ? 1 : 0;
                         });
        QObject::connect(CloudSettingsSync::shared().keyValueStore().get(), &UbiquitousKeyValueStore::changedExternally,
                         &context, [this] { ++external; });
    }
    // Receiver of both connections: they end with it, so no signal reaches the counters after they
    // are gone.
    QObject context;
    int posts = 0;
    int external = 0;
};

// Computer A's half: its setter writes the model.
TEST(SettingsProcess, Child)
{
    if (qgetenv("TIRN_MIRROR_CHILD") != "set-model")
        GTEST_SKIP() << "runs only as the child of the two-process tests";
    becomeComputer(qEnvironmentVariable("TIRN_MIRROR_ROOT"));
    SettingsSuite::standard().setString(SyncFolder::rootKey, qEnvironmentVariable("TIRN_MIRROR_SYNC"));
    // Made before start(), whose own post would otherwise be missed.
    SyncCounters counters;
    CloudSettingsSync::shared().start();
    CloudSettingsSync::shared().waitForPendingPushes();
    // Lets the event loop deliver what the pushes left queued.
    spinFor(100ms);
    ASSERT_EQ(counters.posts, 1);
    counters.posts = 0;

    // The title variable carries the model's name in this test.
    SharedDefaults::setString(qEnvironmentVariable("TIRN_MIRROR_TITLE"), SharedDefaultsKey::globalAIModel);
    // The watch sees this device's own file change: that is no change made elsewhere.
    spinFor(500ms);
    EXPECT_EQ(counters.posts, 1);
    EXPECT_EQ(counters.external, 0);
    EXPECT_TRUE(QFileInfo::exists(
        QDir(qEnvironmentVariable("TIRN_MIRROR_SYNC"))
            .filePath(QStringLiteral("kv/") + SyncFolderDocuments::deviceID() + QStringLiteral(".json"))));
}

TEST(SettingsProcess, ModelSetOnAReachesBsGroupSettingsWithOnePost)
{
    const QString syncRoot = chooseSyncFolder();
    SyncCounters counters;
    CloudSettingsSync::shared().start();
    CloudSettingsSync::shared().waitForPendingPushes();
    // B must be at rest before A runs, or its own first post would mix with the one A causes.
    spinFor(100ms);
    ASSERT_EQ(counters.posts, 1);
    counters.posts = 0;

    const QString rootA = QDir(TestEnvironment::root()).filePath(QStringLiteral("computerA"));
    ASSERT_EQ(runChild(QStringLiteral("SettingsProcess.Child"), QStringLiteral("set-model"), rootA, syncRoot,
                       QStringLiteral("modèle choisi sur A")),
              0);
    // Reads the group suite by its raw key, so the value must have reached B's stored settings.
    EXPECT_TRUE(
        spinUntil([] { return SettingsSuite::group()->string(kModel) == QStringLiteral("modèle choisi sur A"); }));
    // The value may appear before its post, and a second post would need time to show.
    spinFor(300ms);
    EXPECT_EQ(counters.posts, 1);
    EXPECT_EQ(counters.external, 1);
}

} // namespace
