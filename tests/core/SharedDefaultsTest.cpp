#include "core/SharedDefaults.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/NotificationCenter.h"
#include "platform/null/InMemoryKeyValueStore.h"
#include "support/SettingsFiles.h"
#include "sync/CloudSettingsSync.h"
#include "sync/SyncFolderDocuments.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <functional>

#include <gtest/gtest.h>

using namespace tirn;
namespace sdk = tirn::shared_defaults_key;

namespace {

class SharedDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::removeSettingsFile(AppPaths::groupSettingsFile());
        QFile::remove(AppPaths::standardSettingsFile());
        m_kv = std::make_shared<InMemoryKeyValueStore>();
        CloudSettingsSync::shared().setKeyValueStore(m_kv);
        m_conn = QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted,
                                  [this](const QString& name, const QVariantMap&) {
                                      if (name == NotificationCenter::cloudSettingsDidSync)
                                          ++m_syncNotes;
                                  });
    }
    void TearDown() override { QObject::disconnect(m_conn); }

    std::shared_ptr<InMemoryKeyValueStore> m_kv;
    QMetaObject::Connection m_conn;
    int m_syncNotes = 0;
    // The mirror writes on its own queue, then says so on the main thread.
    static void settlePushes()
    {
        CloudSettingsSync::shared().waitForPendingPushes();
        QCoreApplication::processEvents();
    }
};

TEST(SharedDefaultsKeyTest, SixtySevenKeysFortyMirroredExactRawValues)
{
    QSet<QString> raws;
    int mirrored = 0;
    for (SharedDefaultsKey k : sdk::allCases()) {
        const QString raw = sdk::rawValue(k);
        EXPECT_TRUE(raw.startsWith(QStringLiteral("murmelbrook."))) << raw.toStdString();
        raws.insert(raw);
        mirrored += sdk::isMirrored(k);
        EXPECT_EQ(sdk::fromRawValue(raw), k);
    }
    EXPECT_EQ(raws.size(), 67);
    EXPECT_EQ(mirrored, 40);
    EXPECT_EQ(sdk::allCases().front(), SharedDefaultsKey::alwaysUseBuiltInMic);
    EXPECT_EQ(sdk::allCases().back(), SharedDefaultsKey::dictatedWordsBest);
    EXPECT_EQ(sdk::rawValue(SharedDefaultsKey::activeModeID), QStringLiteral("murmelbrook.mode.activeID"));
    EXPECT_FALSE(sdk::fromRawValue(QStringLiteral("murmelbrook.mode.activeId")).has_value());
    EXPECT_FALSE(sdk::fromRawValue(QStringLiteral("Murmelbrook.mode.activeID")).has_value());
    EXPECT_FALSE(sdk::isMirrored(SharedDefaultsKey::cloudKitMigrated));
    EXPECT_TRUE(sdk::isMirrored(SharedDefaultsKey::appIconRotation));
}

TEST_F(SharedDefaultsTest, TypedValuesAndWrongTypesReadAsAbsent)
{
    SharedDefaults::setInteger(45, SharedDefaultsKey::learningThreshold);
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::learningThreshold), 45);
    EXPECT_FALSE(SharedDefaults::string(SharedDefaultsKey::learningThreshold).has_value());
    EXPECT_FALSE(SharedDefaults::boolean(SharedDefaultsKey::learningThreshold).has_value());

    SharedDefaults::setString(QStringLiteral("trente"), SharedDefaultsKey::learningThreshold);
    EXPECT_FALSE(SharedDefaults::integer(SharedDefaultsKey::learningThreshold).has_value());

    SharedDefaults::setReal(1.5, SharedDefaultsKey::lastLogUploadAt);
    EXPECT_EQ(SharedDefaults::real(SharedDefaultsKey::lastLogUploadAt), 1.5);
    SharedDefaults::setBoolean(true, SharedDefaultsKey::logUploadEnabled);
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::logUploadEnabled), true);
    SharedDefaults::setBoolean(std::nullopt, SharedDefaultsKey::logUploadEnabled);
    EXPECT_FALSE(SharedDefaults::boolean(SharedDefaultsKey::logUploadEnabled).has_value());

    // Another process's write is seen at once, and the file is private.
    ASSERT_TRUE(SharedDefaults::store().synchronize());
    EXPECT_EQ(QFileInfo(AppPaths::groupSettingsFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    SettingsSuite(AppPaths::groupSettingsFile())
        .setString(QStringLiteral("murmelbrook.mode.activeName"), QStringLiteral("Courriel"));
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::activeModeName), QStringLiteral("Courriel"));
}

TEST_F(SharedDefaultsTest, ExactlyTheFortyMirroredKeysReachTheMirror)
{
    QSet<QString> expected;
    for (SharedDefaultsKey k : sdk::allCases()) {
        if (k == SharedDefaultsKey::iCloudSyncEnabled)
            continue; // writing false would switch the mirror off for the keys after it
        SharedDefaults::setString(QStringLiteral("v"), k);
        if (sdk::isMirrored(k))
            expected.insert(sdk::rawValue(k));
    }
    const QStringList written = m_kv->writtenKeys();
    EXPECT_EQ(QSet<QString>(written.begin(), written.end()), expected);
    EXPECT_EQ(written.size(), 40);
    settlePushes();
    EXPECT_EQ(m_syncNotes, 40);
    EXPECT_TRUE(SharedDefaults::real(SharedDefaultsKey::lastSyncDate).has_value());
}

TEST_F(SharedDefaultsTest, EqualValueRemovalAndSwitchOff)
{
    SharedDefaults::setString(QStringLiteral("daily"), SharedDefaultsKey::appIconRotation);
    settlePushes();
    EXPECT_EQ(m_kv->writtenKeys().size(), 1);
    SharedDefaults::setString(QStringLiteral("daily"), SharedDefaultsKey::appIconRotation);
    settlePushes();
    EXPECT_EQ(m_kv->writtenKeys().size(), 1) << "an equal value is not mirrored again";
    settlePushes();
    EXPECT_EQ(m_syncNotes, 1);

    SharedDefaults::setBoolean(std::nullopt, SharedDefaultsKey::logUploadEnabled);
    settlePushes();
    EXPECT_EQ(m_kv->writtenKeys().size(), 1) << "removing a key the mirror never held changes nothing";
    SharedDefaults::setString(std::nullopt, SharedDefaultsKey::appIconRotation);
    settlePushes();
    EXPECT_FALSE(m_kv->object(QStringLiteral("murmelbrook.appearance.appIconRotation")).has_value());
    settlePushes();
    EXPECT_EQ(m_kv->writtenKeys().size(), 2);

    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);
    settlePushes();
    EXPECT_EQ(m_kv->writtenKeys().size(), 2);

    SharedDefaults::setBoolean(false, SharedDefaultsKey::iCloudSyncEnabled);
    SharedDefaults::setInteger(7, SharedDefaultsKey::dictationRetentionDays);
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::dictationRetentionDays), 7);
    settlePushes();
    EXPECT_EQ(m_kv->writtenKeys().size(), 2) << "sync switched off stops the mirror";
}

TEST_F(SharedDefaultsTest, IntegerAndDecimalOfTheSameQuantityAreOneMirroredValue)
{
    const QString days = sdk::rawValue(SharedDefaultsKey::dictationRetentionDays);
    struct Case {
        const char* name;
        SettingsValue remote;
        std::function<void()> write;
        bool mirrored;
    };
    const Case cases[] = {
        {"integer over a decimal", 1.0,
         [] { SharedDefaults::setInteger(1, SharedDefaultsKey::dictationRetentionDays); }, false},
        {"decimal over an integer", qint64(30),
         [] { SharedDefaults::setReal(30.0, SharedDefaultsKey::dictationRetentionDays); }, false},
        {"negative zero over zero", qint64(0),
         [] { SharedDefaults::setReal(-0.0, SharedDefaultsKey::dictationRetentionDays); }, false},
        {"fraction over an integer", qint64(1),
         [] { SharedDefaults::setReal(1.5, SharedDefaultsKey::dictationRetentionDays); }, true},
        {"integer that the decimal only rounds to", double(qint64(1) << 53),
         [] { SharedDefaults::setInteger((qint64(1) << 53) + 1, SharedDefaultsKey::dictationRetentionDays); }, true},
        {"text of the number", QStringLiteral("1"),
         [] { SharedDefaults::setInteger(1, SharedDefaultsKey::dictationRetentionDays); }, true},
        {"flag over one", true, [] { SharedDefaults::setInteger(1, SharedDefaultsKey::dictationRetentionDays); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_kv = std::make_shared<InMemoryKeyValueStore>();
        CloudSettingsSync::shared().setKeyValueStore(m_kv);
        m_kv->set(days, c.remote);
        const int writesBefore = int(m_kv->writtenKeys().size());
        const int notesBefore = m_syncNotes;
        c.write();
        settlePushes();
        EXPECT_EQ(int(m_kv->writtenKeys().size()) - writesBefore, c.mirrored ? 1 : 0);
        settlePushes();
        EXPECT_EQ(m_syncNotes - notesBefore, c.mirrored ? 1 : 0);
        settlePushes();
        EXPECT_EQ(m_kv->synchronizeCount(), c.mirrored ? 1 : 0);
        EXPECT_TRUE(SharedDefaults::store().contains(days)) << "the local store is written all the same";
    }
}

TEST_F(SharedDefaultsTest, UnwritableGroupFallsBackToStandardAndLogsOnce)
{
    SharedDefaults::testing::resetFallbackLine();
    debuglog_testing::reset();
    QDir().mkpath(AppPaths::groupSettingsFile()); // a folder where the file should be
    SharedDefaults::setInteger(3, SharedDefaultsKey::noteRetentionDays);
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::noteRetentionDays), 3);
    EXPECT_EQ(SettingsSuite::standard().integer(QStringLiteral("murmelbrook.retention.notes.days")), 3);
    const QString log = readDebugLog();
    EXPECT_EQ(log.count(QStringLiteral("APP App Group INDISPONIBLE — repli .standard (clavier aveugle)")), 1);
    QDir(AppPaths::groupSettingsFile()).removeRecursively();
}

TEST_F(SharedDefaultsTest, PinnedPresetsDocumentIsCompactAndOmitsAbsentFields)
{
    SharedPromptPreset p{QStringLiteral("A1"),
                         QStringLiteral("Courriel"),
                         QStringLiteral("Rédige"),
                         QStringLiteral("envelope"),
                         std::nullopt,
                         std::nullopt,
                         std::nullopt};
    SharedDefaults::savePinnedPresets({p});
    const auto data = SharedDefaults::store().data(QStringLiteral("murmelbrook.kb.pinnedPresets"));
    ASSERT_TRUE(data.has_value());
    EXPECT_FALSE(data->contains('\n'));
    const QJsonDocument doc = QJsonDocument::fromJson(*data);
    ASSERT_TRUE(doc.isArray());
    const QJsonObject o = doc.array().at(0).toObject();
    EXPECT_EQ(o.value(QStringLiteral("icon")).toString(), QStringLiteral("envelope"));
    EXPECT_FALSE(o.contains(QStringLiteral("emoji")));
    SharedDefaults::savePinnedPresets({});
    EXPECT_EQ(SharedDefaults::store().data(QStringLiteral("murmelbrook.kb.pinnedPresets")), QByteArray("[]"));
}

TEST(SyncFolderDocumentsTest, DeviceIdentifierIsDrawnOnceAndKept)
{
    const QString first = SyncFolderDocuments::deviceID();
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(first, first.toUpper());
    EXPECT_EQ(SyncFolderDocuments::deviceID(), first);
    EXPECT_EQ(SettingsSuite::standard().string(QStringLiteral("murmelbrook.sync.deviceID")), first);
}

} // namespace
