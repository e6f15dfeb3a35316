/*
 * Checks what a settings file does with content it cannot use, and when a write touches the disk
 * at all. Each case puts raw bytes in the configuration folder, opens a suite on that path, reads,
 * sets a value, then calls synchronize before looking at the folder, since the write may still be
 * on its way until then. Content that does not parse is renamed aside at the first real change,
 * while a file that parses keeps even the entries its readers refuse. The fixture fixes the clock,
 * so the names of files set aside are known in advance, and counts the matching lines in the debug
 * log.
 */
#include "base/SettingsSuite.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/NotificationCenter.h"
#include "core/SharedDefaults.h"
#include "platform/null/InMemoryKeyValueStore.h"
#include "sync/CloudSettingsSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tirn;

namespace {

// Counted in the debug log by asideLines, so it has to match the logged text exactly; one line is
// expected for each file set aside.
constexpr auto kAsideLine = "APP réglages : fichier illisible mis de côté";

class SettingsSuiteTest : public ::testing::Test {
protected:
    // The folder is cleared before the log is deleted, because clearing waits for pending writes
    // and anything they log must not count in the next case.
    void SetUp() override
    {
        AppPaths::ensureDir(AppPaths::appConfigDir());
        clearFolder();
        debuglog_testing::reset();
        deleteDebugLog();
        // Gives the 20261215-012843 part of the expected names. Time stands still during a case,
        // so two files set aside in one case fall in the same second.
        m_now = QDateTime(QDate(2026, 12, 15), QTime(1, 28, 43), Qt::UTC);
        Clock::setOverride([this] { return m_now; });
    }
    void TearDown() override
    {
        // The override captures this fixture, so it has to go before the fixture does.
        Clock::clearOverride();
        clearFolder();
    }

    static void clearFolder()
    {
        // A write still on its way would put back a file the next case removed.
        SettingsSuite::synchronizeAll();
        QDir dir(AppPaths::appConfigDir());
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            dir.remove(name);
    }
    static QString path(const char* name) { return AppPaths::appConfigDir() + QLatin1Char('/') + QLatin1String(name); }
    // ASSERT_TRUE returns from the function it stands in, hence the void result; a failure here
    // does not stop the calling test. The bytes are flushed when the QFile goes out of scope,
    // before a suite reads them.
    static void writeBytes(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Gives empty bytes both for an empty file and for one that cannot be opened.
    static QByteArray readBytes(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QStringList asideFiles()
    {
        return QDir(AppPaths::appConfigDir()).entryList({QStringLiteral("*.corrupt")}, QDir::Files, QDir::Name);
    }
    // The mask drops the file type and keeps the permission bits. If stat fails, the zeroed struct
    // gives 0, which cannot pass for 0600.
    static mode_t modeBits(const QString& file)
    {
        struct stat st {};
        ::stat(QFile::encodeName(file).constData(), &st);
        return st.st_mode & 07777;
    }
    static int asideLines() { return int(readDebugLog().count(QString::fromUtf8(kAsideLine))); }

    QDateTime m_now;
};

TEST_F(SettingsSuiteTest, DamagedFileIsSetAsideAtTheNextWriteNeverOverwritten)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The array is valid JSON but its root is no object, so it counts as damaged as well. The
    // binary row gives its length because the bytes start with a zero, where a plain literal would
    // end.
    const Case cases[] = {
        {"truncated JSON",
         QByteArray(R"({"murmelbrook.learning.threshold":{"type":"int","value":45},"murmelbrook.ai.model":{"ty)")},
        {"array instead of an object", QByteArray(R"([{"type":"int","value":45}])")},
        {"bare text", QByteArray(R"("murmelbrook")")},
        {"binary garbage", QByteArray("\x00\xff\xfe\x89PNG\r\n\x1a\n\x00\x01", 12)},
        {"invalid UTF-8 inside the text", QByteArray("{\"a\":{\"type\":\"string\",\"value\":\"\xc3\x28\"}}")},
    };
    const QString file = path("suite.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one path and one fixed second, so a file left by the previous row would give
        // this one a numbered name and upset the counts.
        clearFolder();
        deleteDebugLog();
        writeBytes(file, c.bytes);
        SettingsSuite suite(file);

        // Reading starts from defaults and leaves the file alone.
        EXPECT_FALSE(suite.integer(QStringLiteral("murmelbrook.learning.threshold")).has_value());
        EXPECT_TRUE(suite.keys().isEmpty());
        EXPECT_EQ(readBytes(file), c.bytes);
        // Removing a key that is not there writes nothing, so nothing needs setting aside.
        suite.remove(QStringLiteral("murmelbrook.ai.model"));
        EXPECT_TRUE(asideFiles().isEmpty());

        // The first change that needs writing is what moves the damaged file away; the reads and
        // the removal above left it in place.
        suite.setInteger(QStringLiteral("murmelbrook.retention.days"), 30);
        ASSERT_TRUE(suite.synchronize());
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside, QStringList{QStringLiteral("suite.json.20261215-012843.corrupt")});
        const QString asidePath = AppPaths::appConfigDir() + QLatin1Char('/') + aside.front();
        EXPECT_EQ(readBytes(asidePath), c.bytes) << "the damaged content is kept as it was";
        EXPECT_EQ(modeBits(asidePath), 0600);
        // Nothing is salvaged from the damaged file: the truncated row holds a complete threshold
        // entry of 45, yet only the key just set is there.
        EXPECT_EQ(suite.keys(), QStringList{QStringLiteral("murmelbrook.retention.days")});
        EXPECT_EQ(suite.integer(QStringLiteral("murmelbrook.retention.days")), 30);
        EXPECT_EQ(asideLines(), 1);

        // The new file is sound: later writes neither set anything aside nor log again.
        suite.setBoolean(QStringLiteral("murmelbrook.learning.enabled"), false);
        ASSERT_TRUE(suite.synchronize());
        EXPECT_EQ(asideFiles().size(), 1);
        EXPECT_EQ(asideLines(), 1);
        EXPECT_EQ(suite.integer(QStringLiteral("murmelbrook.retention.days")), 30);
    }
}

TEST_F(SettingsSuiteTest, DamagedFilesSetAsideInTheSameSecondKeepDistinctNames)
{
    const QString file = path("suite.json");
    // The suite is opened before the file exists, so it has to notice content that arrives later,
    // and again after its own write.
    SettingsSuite suite(file);
    writeBytes(file, "{broken");
    suite.setString(QStringLiteral("a"), QStringLiteral("un"));
    ASSERT_TRUE(suite.synchronize());
    // Overwrites the sound file the suite has just written, so the next set meets damage for the
    // second time in the same second.
    writeBytes(file, "[]");
    suite.setString(QStringLiteral("a"), QStringLiteral("deux"));
    ASSERT_TRUE(suite.synchronize());
    // Sorted by name, and '-' comes before '.', so the second file, with its -2, is listed first.
    EXPECT_EQ(asideFiles(),
              (QStringList{QStringLiteral("suite.json.20261215-012843-2.corrupt"),
                           QStringLiteral("suite.json.20261215-012843.corrupt")}));
    EXPECT_EQ(readBytes(path("suite.json.20261215-012843.corrupt")), QByteArray("{broken"));
    EXPECT_EQ(readBytes(path("suite.json.20261215-012843-2.corrupt")), QByteArray("[]"));
    EXPECT_EQ(asideLines(), 2);
}

// Zero bytes are not valid JSON either, but there is no content to lose, so the file is simply
// replaced, with no copy and no log line.
TEST_F(SettingsSuiteTest, EmptyFileHoldsNothingToKeep)
{
    const QString file = path("suite.json");
    writeBytes(file, QByteArray());
    SettingsSuite suite(file);
    suite.setInteger(QStringLiteral("a"), 1);
    EXPECT_EQ(suite.integer(QStringLiteral("a")), 1);
    EXPECT_TRUE(asideFiles().isEmpty());
    EXPECT_EQ(asideLines(), 0);
}

TEST_F(SettingsSuiteTest, UnreadableFileIsSetAsideToo)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not stop the super-user from reading";
    const QString file = path("suite.json");
    writeBytes(file, R"({"a":{"type":"int","value":1}})");
    // Takes every permission away, so opening fails. Renaming and deleting depend on the folder's
    // permissions instead, so the file can still be set aside here and cleared afterwards.
    QFile::setPermissions(file, QFileDevice::Permissions());
    SettingsSuite suite(file);
    EXPECT_FALSE(suite.integer(QStringLiteral("a")).has_value());
    suite.setInteger(QStringLiteral("b"), 2);
    ASSERT_TRUE(suite.synchronize());
    EXPECT_EQ(asideFiles().size(), 1);
    EXPECT_EQ(suite.integer(QStringLiteral("b")), 2);
}

TEST_F(SettingsSuiteTest, ValuesOfTheWrongTypeReadAsAbsentAndSurviveOtherWrites)
{
    // The file parses, so damage is judged entry by entry. Among the refused integers, 1.5 has a
    // fraction and 1e300 is far beyond the 64-bit limit of about 9.2e18; "untagged" is a bare
    // number without the type and value pair.
    const QJsonObject wrong = QJsonDocument::fromJson(R"({
        "text": {"type": "string", "value": "trente"},
        "untagged": 42,
        "fraction": {"type": "int", "value": 1.5},
        "beyond64bits": {"type": "int", "value": 1e300},
        "flagAsInt": {"type": "int", "value": true},
        "unknownType": {"type": "date", "value": "2026-12-15"},
        "textForBool": {"type": "bool", "value": "oui"},
        "good": {"type": "int", "value": 5}
    })")
                                  .object();
    ASSERT_EQ(wrong.size(), 8);
    const QString file = path("suite.json");
    writeBytes(file, QJsonDocument(wrong).toJson());
    SettingsSuite suite(file);

    for (const QString& key : wrong.keys()) {
        // These two hold valid values for their type and are checked on their own below.
        if (key == QLatin1String("good") || key == QLatin1String("text"))
            continue;
        EXPECT_FALSE(suite.integer(key).has_value()) << key.toStdString();
        EXPECT_FALSE(suite.boolean(key).has_value()) << key.toStdString();
        EXPECT_FALSE(suite.real(key).has_value()) << key.toStdString();
    }
    EXPECT_FALSE(suite.integer(QStringLiteral("text")).has_value());
    EXPECT_EQ(suite.string(QStringLiteral("text")), QStringLiteral("trente"));
    EXPECT_EQ(suite.integer(QStringLiteral("good")), 5);

    suite.setInteger(QStringLiteral("other"), 1);
    suite.setInteger(QStringLiteral("good"), 6);
    ASSERT_TRUE(suite.synchronize());
    // Read straight from the file, because the suite reports the refused entries as absent and
    // could not show whether they survived.
    const QJsonObject after = QJsonDocument::fromJson(readBytes(file)).object();
    for (const QString& key : wrong.keys()) {
        if (key != QLatin1String("good")) {
            EXPECT_EQ(after.value(key), wrong.value(key)) << key.toStdString() << " was changed by another key's write";
        }
    }
    // The eight entries from the start plus "other"; setting "good" replaced its entry and added
    // none.
    EXPECT_EQ(after.size(), 9);
    EXPECT_EQ(suite.integer(QStringLiteral("good")), 6);
    EXPECT_TRUE(asideFiles().isEmpty()) << "a file that parses is never set aside";
    EXPECT_EQ(asideLines(), 0);
}

TEST_F(SettingsSuiteTest, SharedSettingsOverADamagedGroupFileStartFromDefaultsAndKeepTheOldFile)
{
    // Shared settings get an in-memory store before they are first used here. It is set on a
    // process-wide object and this case does not put the former one back.
    CloudSettingsSync::shared().setKeyValueStore(std::make_shared<InMemoryKeyValueStore>());
    writeBytes(AppPaths::groupSettingsFile(), R"({"murmelbrook.learning.threshold":{"type":"int","val)");
    EXPECT_FALSE(SharedDefaults::integer(SharedDefaultsKey::learningThreshold).has_value());
    SharedDefaults::setBoolean(true, SharedDefaultsKey::cloudKitMigrated);
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::cloudKitMigrated), true);
    ASSERT_TRUE(SharedDefaults::store().synchronize());
    EXPECT_EQ(asideFiles(), QStringList{QStringLiteral("group-settings.json.20261215-012843.corrupt")});
    EXPECT_EQ(asideLines(), 1);
}

} // namespace

// Writing the value a key already holds changes nothing on disk and tells nobody; any other
// value, a removal and a new key are written and announced.
TEST_F(SettingsSuiteTest, WritingTheSameValueAgainLeavesTheFileAlone)
{
    const QString file = path("same.json");
    SettingsSuite suite(file);
    int announced = 0;
    QObject guard;
    // The guard is the connection's context, so the lambda is disconnected when the test ends and
    // its reference to the local counter cannot outlive it. The comparison adds 1 for a settings
    // change and 0 for other notifications.
    QObject::connect(
        &NotificationCenter::instance(), &NotificationCenter::posted, &guard,
        [&](const QString& name, const QVariantMap&) { announced += name == NotificationCenter::settingsDidChange; });

    suite.setString(QStringLiteral("mode"), QStringLiteral("A"));
    // 0.3 has no exact binary form, so a value altered on its way through JSON would look new when
    // it is set again below.
    suite.setReal(QStringLiteral("volume"), 0.3);
    ASSERT_EQ(announced, 2);
    ASSERT_TRUE(suite.synchronize());
    // The short sleep after this gives a needless rewrite a later modification time, which the
    // comparison below would catch.
    const QDateTime written = QFileInfo(file).lastModified();
    ::usleep(20000);
    // A file replaced by renaming gets another inode, while one rewritten in place keeps its inode
    // but changes its time, so both are compared.
    const ino_t inode = [&] {
        struct stat st {};
        ::stat(QFile::encodeName(file).constData(), &st);
        return st.st_ino;
    }();

    suite.setString(QStringLiteral("mode"), QStringLiteral("A"));
    suite.setReal(QStringLiteral("volume"), 0.3);
    // Setting no value amounts to a removal, and this key was never there, so there is nothing to
    // write or announce.
    suite.setString(QStringLiteral("absent"), std::nullopt);
    EXPECT_EQ(announced, 2);
    struct stat after {};
    ::stat(QFile::encodeName(file).constData(), &after);
    EXPECT_EQ(after.st_ino, inode) << "no new file replaced the old one";
    EXPECT_EQ(QFileInfo(file).lastModified(), written);

    suite.setString(QStringLiteral("mode"), QStringLiteral("B"));
    suite.setReal(QStringLiteral("volume"), std::nullopt);
    EXPECT_EQ(announced, 4);
    // New suites on the same path, with no synchronize before them, already see the change and the
    // removal.
    EXPECT_EQ(SettingsSuite(file).string(QStringLiteral("mode")), QStringLiteral("B"));
    EXPECT_FALSE(SettingsSuite(file).real(QStringLiteral("volume")).has_value());
}
