// Settings are written to disk off the caller's thread: a setter neither waits for the disk
// nor loses what it set, whatever the disk, another thread, another process or the end of the
// process does meanwhile.
#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "base/NotificationCenter.h"
#include "base/RunEnd.h"
#include "base/SettingsFile.h"
#include "base/SettingsSuite.h"
#include "platform/QuitSignals.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tirn;
using namespace std::chrono_literals;

namespace {

// Only the start of the message, so lines count whichever file they name.
constexpr auto kWriteFailedLine = "APP réglages : écriture de";

// Stands for a slow disk: holds the settings' writer before each replacement while closed, and
// counts the replacements.
class WriterGate {
public:
    explicit WriterGate(bool closed) : m_closed(closed)
    {
        // The hook runs on the writer's thread and captures this gate, so one gate at a time can
        // be installed and it has to be removed before the gate goes. A gate made open lets each
        // replacement through and merely counts it.
        settingsfile_testing::setBeforeReplace([this](const QString&) {
            std::unique_lock lock(m_mutex);
            ++m_replacements;
            m_held = true;
            m_changed.notify_all();
            // Waiting releases the mutex, which lets the test thread call waitUntilHeld and open
            // meanwhile. After 30 seconds the writer goes on regardless, so a gate left closed
            // cannot hang the run.
            m_changed.wait_for(lock, 30s, [this] { return !m_closed; });
            m_held = false;
        });
    }
    ~WriterGate()
    {
        // Opened first, or the wait below would be spent on a writer that the gate itself is
        // holding.
        open();
        // Nothing may still be inside the hook once it goes.
        SettingsSuite::synchronizeAll(std::chrono::steady_clock::now() + 30s);
        settingsfile_testing::setBeforeReplace({});
    }
    // Works with a closed gate only: with an open one, m_held is set and cleared under a single
    // hold of the mutex, so this would time out after 10 seconds and return false.
    bool waitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [this] { return m_held; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_closed = false;
        m_changed.notify_all();
    }
    int replacements()
    {
        std::lock_guard lock(m_mutex);
        return m_replacements;
    }

private:
    std::mutex m_mutex;
    // Shared by the writer waiting for the gate to open and the test waiting for the writer to
    // arrive, hence notify_all.
    std::condition_variable m_changed;
    bool m_closed;
    bool m_held = false;
    int m_replacements = 0;
};

// The folder is not cleared between cases, so each uses a file or folder name of its own; the log
// is deleted, so its lines can be counted per case.
class SettingsWritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppPaths::ensureDir(AppPaths::appConfigDir());
        deleteDebugLog();
    }
    // Waits for pending writes, so that none of them runs on into the next case or its log.
    void TearDown() override { SettingsSuite::synchronizeAll(std::chrono::steady_clock::now() + 30s); }

    static QString path(const QString& name) { return AppPaths::appConfigDir() + QLatin1Char('/') + name; }
    // A plain file where a suite's folder should be: no replacement can be made there, the
    // super-user's included.
    static bool blockFolder(const QString& folder)
    {
        // Opening for writing creates the file. It fails if a folder of that name already exists,
        // which the callers assert against.
        QFile blocker(folder);
        return blocker.open(QIODevice::WriteOnly);
    }
    // Bypasses the suite, which would also answer with values that are not written yet. A missing
    // or unparsable file gives an empty object.
    static QJsonObject onDisk(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }
    // Gives nothing both for a missing key and for a value of another type.
    static std::optional<qint64> integerOnDisk(const QString& file, const QString& key)
    {
        const auto v = SettingsSuite::decodeValue(onDisk(file).value(key));
        if (v && std::holds_alternative<qint64>(*v))
            return std::get<qint64>(*v);
        return std::nullopt;
    }
    static int writeFailedLines() { return int(readDebugLog().count(QString::fromUtf8(kWriteFailedLine))); }
};

TEST_F(SettingsWritesTest, ASetReturnsAndReadsBackAtOnceWhileTheDiskHoldsTheWriter)
{
    const QString file = path(QStringLiteral("held.json"));
    SettingsSuite suite(file);
    QStringList announced;
    QObject guard;
    QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted, &guard,
                     [&](const QString& name, const QVariantMap& payload) {
                         if (name == NotificationCenter::settingsDidChange)
                             announced << payload.value(QStringLiteral("key")).toString();
                     });
    // Installed before the first set; otherwise that write could reach the disk before the gate
    // closes.
    WriterGate gate(true);
    suite.setInteger(QStringLiteral("a"), 1);
    ASSERT_TRUE(gate.waitUntilHeld()) << "the replacement runs on the writer's thread";

    // The writer cannot move: had the setter waited for the disk, it would never return.
    suite.setValues({{QStringLiteral("a"), SettingsValue(qint64(2))},
                     {QStringLiteral("b"), SettingsValue(QStringLiteral("deux"))},
                     {QStringLiteral("c"), SettingsValue(true)}});
    suite.remove(QStringLiteral("c"));
    EXPECT_EQ(suite.integer(QStringLiteral("a")), 2);
    // A second suite on the same path sees the unwritten value, so pending values belong to the
    // file and not to the object that set them.
    EXPECT_EQ(SettingsSuite(file).string(QStringLiteral("b")), QStringLiteral("deux")) << "every suite of the file";
    EXPECT_FALSE(suite.contains(QStringLiteral("c")));
    // Five in all: a from the first set, then a, b and c from setValues, then c again for its
    // removal.
    EXPECT_EQ(announced,
              (QStringList{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("c")}))
        << "announced at once, in the order set";
    // The hook runs before the replacement, so the file does not exist yet even though the writer
    // has begun.
    EXPECT_FALSE(integerOnDisk(file, QStringLiteral("a")).has_value()) << "the file waits for the disk";

    // The gate has to open first, since synchronize waits for the writer it holds.
    gate.open();
    ASSERT_TRUE(suite.synchronize());
    const QJsonObject written = onDisk(file);
    // c was set and removed while the writer was held, so it leaves no trace in the file.
    EXPECT_EQ(written.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(integerOnDisk(file, QStringLiteral("a")), 2);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains('\n')) << "compact JSON";
}

TEST_F(SettingsWritesTest, ABurstOfSetsEndsWithTheLastValuesInFarFewerReplacements)
{
    const QString file = path(QStringLiteral("burst.json"));
    SettingsSuite suite(file);
    WriterGate gate(false);
    // Ten keys take turns, so the last round, 990 to 999, decides what stays: k3 ends at 993.
    for (int i = 0; i < 1000; ++i)
        suite.setInteger(QStringLiteral("k%1").arg(i % 10), i);
    ASSERT_TRUE(suite.synchronize());
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(integerOnDisk(file, QStringLiteral("k%1").arg(k)), 990 + k);
    // Each replacement flushes the file to disk; the sets come far faster.
    EXPECT_LT(gate.replacements(), 100);
    // Shows that the hook really ran; with no replacement counted, the upper bound alone would
    // pass.
    EXPECT_GE(gate.replacements(), 1);
}

TEST_F(SettingsWritesTest, TwoThreadsSettingKeysOfTheirOwnLoseNone)
{
    const QString file = path(QStringLiteral("threads.json"));
    // Each set makes its own suite on the path, so the two threads share no object of the test's.
    // If each rewrote the whole file from a stale copy, one would drop the other's keys.
    const auto setMany = [file](const QString& prefix) {
        for (int i = 0; i < 300; ++i)
            SettingsSuite(file).setInteger(prefix + QString::number(i), i);
    };
    std::thread first(setMany, QStringLiteral("un."));
    std::thread second(setMany, QStringLiteral("deux."));
    first.join();
    second.join();
    ASSERT_TRUE(SettingsSuite(file).synchronize());
    const QJsonObject written = onDisk(file);
    EXPECT_EQ(written.size(), 600);
    // A sample of nine keys per thread, 0 to 296 in steps of 37; the size of 600 above already
    // shows that none is missing.
    for (int i = 0; i < 300; i += 37) {
        EXPECT_EQ(integerOnDisk(file, QStringLiteral("un.%1").arg(i)), i);
        EXPECT_EQ(integerOnDisk(file, QStringLiteral("deux.%1").arg(i)), i);
    }
}

// Another program (or another copy of this one) writes the file: the next read sees it.
TEST_F(SettingsWritesTest, AnotherProcessChangeIsSeenByTheNextRead)
{
    const QString file = path(QStringLiteral("shared.json"));
    const QByteArray other = R"({"mode":{"type":"string","value":"autre"}})";
    const QByteArray longer = R"({"mode":{"type":"string","value":"encore une autre"}})";
    // Three ways a file can change from outside: renaming over it gives a new inode, rewriting in
    // place keeps the inode and changes the length, and removal leaves no file.
    const struct {
        const char* name;
        QString script;
        QByteArray content;
        std::optional<QString> expected;
    } cases[] = {
        {"replaced whole", QStringLiteral(R"(printf '%s' "$1" > "$2.tmp" && mv "$2.tmp" "$2")"), other,
         QStringLiteral("autre")},
        {"rewritten in place", QStringLiteral(R"(printf '%s' "$1" > "$2")"), longer,
         QStringLiteral("encore une autre")},
        {"removed", QStringLiteral(R"(rm "$2")"), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsSuite suite(file);
        suite.setString(QStringLiteral("mode"), QStringLiteral("ici"));
        // Nothing may still be pending here, because a pending value is laid over what another
        // process writes and would hide it.
        ASSERT_TRUE(suite.synchronize());
        ASSERT_EQ(suite.string(QStringLiteral("mode")), QStringLiteral("ici"));

        QProcess writer;
        // After the script, sh takes its next argument as $0, so the content is $1 and the file
        // $2. Passing them as arguments avoids quoting the JSON inside the script.
        writer.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), c.script, QStringLiteral("sh"), QString::fromUtf8(c.content), file});
        ASSERT_TRUE(writer.waitForFinished(10000));
        ASSERT_EQ(writer.exitCode(), 0);
        // Read as soon as the other process has ended, with no wait for a file notification in
        // between.
        EXPECT_EQ(suite.string(QStringLiteral("mode")), c.expected);
    }
}

// A value set here and not yet on disk when another process replaces the file is written on top
// of what that process wrote: both stay.
TEST_F(SettingsWritesTest, AValueNotYetWrittenStaysOverAnotherProcessWrite)
{
    const QString file = path(QStringLiteral("both.json"));
    SettingsSuite suite(file);
    suite.setInteger(QStringLiteral("avant"), 1);
    // Once on disk, "avant" is no longer pending, which is why the other process's replacement can
    // take it away below.
    ASSERT_TRUE(suite.synchronize());
    {
        WriterGate gate(true);
        suite.setInteger(QStringLiteral("ici"), 2);
        // The writer has already started on "ici" when the other process replaces the file, so it
        // has to build on the new content and not on what it read earlier.
        ASSERT_TRUE(gate.waitUntilHeld());
        QProcess writer;
        writer.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral(R"(printf '%s' "$1" > "$2.tmp" && mv "$2.tmp" "$2")"),
                      QStringLiteral("sh"), QStringLiteral(R"({"ailleurs":{"type":"int","value":3}})"), file});
        ASSERT_TRUE(writer.waitForFinished(10000));
        ASSERT_EQ(writer.exitCode(), 0);
        EXPECT_EQ(suite.integer(QStringLiteral("ailleurs")), 3) << "the other write is read";
        EXPECT_EQ(suite.integer(QStringLiteral("ici")), 2) << "over it, what waits to be written";
        EXPECT_FALSE(suite.contains(QStringLiteral("avant"))) << "the other process replaced the file whole";
    }
    // The gate opened and was removed at the end of the block, so the held write can finish. The
    // file then holds both values.
    ASSERT_TRUE(suite.synchronize());
    EXPECT_EQ(integerOnDisk(file, QStringLiteral("ici")), 2);
    EXPECT_EQ(integerOnDisk(file, QStringLiteral("ailleurs")), 3);
}

TEST_F(SettingsWritesTest, AFailedWriteIsLoggedOnceKeptInMemoryAndMadeOnceTheFileCanBeWritten)
{
    const QString folder = path(QStringLiteral("bloque"));
    ASSERT_TRUE(blockFolder(folder));
    const QString file = folder + QStringLiteral("/settings.json");
    SettingsSuite suite(file);
    suite.setInteger(QStringLiteral("a"), 1);
    EXPECT_FALSE(suite.synchronize()) << "a failure is no success";
    // The second value joins the first in memory; both have to reach the file later, although
    // neither write succeeded.
    suite.setString(QStringLiteral("b"), QStringLiteral("secret du jour"));
    EXPECT_FALSE(suite.synchronize());
    EXPECT_EQ(suite.integer(QStringLiteral("a")), 1) << "the value set stays";
    EXPECT_EQ(suite.string(QStringLiteral("b")), QStringLiteral("secret du jour"));
    const QString log = readDebugLog();
    // Two failed synchronize calls, and still a single line in the log.
    EXPECT_EQ(writeFailedLines(), 1) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("settings.json")));
    EXPECT_FALSE(log.contains(QStringLiteral("secret du jour"))) << "values never reach the log";

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Nothing new is set: synchronize alone has to try the values left from the failed writes.
    EXPECT_TRUE(suite.synchronize()) << "tried again";
    EXPECT_EQ(integerOnDisk(file, QStringLiteral("a")), 1);
    EXPECT_EQ(onDisk(file).size(), 2);
}

TEST_F(SettingsWritesTest, AFailedWriteReachesTheFileOnItsOwnOnceTheFolderTakesItAgain)
{
    const QString folder = path(QStringLiteral("refuse-puis-accepte"));
    ASSERT_TRUE(blockFolder(folder));
    const QString file = folder + QStringLiteral("/settings.json");
    SettingsSuite suite(file);
    suite.setInteger(QStringLiteral("a"), 7);
    suite.setBoolean(QStringLiteral("b"), true);
    // synchronize is not called anywhere in this case, since it would make the attempt that the
    // writer has to make by itself.
    ASSERT_TRUE(test::spinUntil([&] { return writeFailedLines() == 1; }, 5s)) << "the writer tried";
    // Refused for a while: the retries keep failing, and say so only once.
    test::spinFor(std::chrono::milliseconds(SettingsFile::longestRetryDelay) + 500ms);
    EXPECT_EQ(writeFailedLines(), 1);
    EXPECT_FALSE(QFileInfo::exists(file));

    // The folder takes files again; nothing else is set, and nobody waits for the file.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Looks at the disk alone, so polling does not prompt a write. The limit below allows one full
    // retry delay, in case an attempt failed just before the folder came back, plus two seconds.
    const auto reached = [&] { return integerOnDisk(file, QStringLiteral("a")) == 7; };
    ASSERT_TRUE(test::spinUntil(reached, std::chrono::milliseconds(SettingsFile::longestRetryDelay) + 2s))
        << "written on its own";
    EXPECT_EQ(onDisk(file).size(), 2);
    EXPECT_EQ(writeFailedLines(), 1);
}

// The child half of TheFileHoldsTheLastSetsHoweverTheProcessEndsInOrder: sets on a slow disk,
// then ends as it was told to.
TEST(SettingsEndChild, SetsThenEnds)
{
    // The variable is set by the parent test alone, so in an ordinary run this case skips itself.
    const QString file = qEnvironmentVariable("TIRN_SETTINGS_END_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "runs only as the child of TheFileHoldsTheLastSetsHoweverTheProcessEndsInOrder";
    const QString how = qEnvironmentVariable("TIRN_SETTINGS_END_HOW");
    // Makes each replacement slower than all the sets together, so values are still waiting when
    // the process starts to end. The hook captures nothing, so it can stay installed until the
    // process is gone.
    settingsfile_testing::setBeforeReplace([](const QString&) { std::this_thread::sleep_for(300ms); });
    const SettingsSuite suite(file);
    for (int i = 1; i <= 50; ++i)
        suite.setInteger(QStringLiteral("compte"), i);
    suite.setString(QStringLiteral("dernier"), QStringLiteral("fin"));
    if (how != QLatin1String("signal"))
        return; // the process's statics go with the values still on the writer's queue
    // In place before the ready line is printed, because a SIGTERM arriving earlier would kill the
    // process by default.
    QuitSignals quitSignals(RunEnd::limit);
    QObject::connect(&quitSignals, &QuitSignals::received, [](int) {
        // The run's end begins before the quit is queued. Queuing matters because a quit called
        // before exec has started would have no effect, while a queued one is delivered once the
        // loop runs.
        RunEnd::begin();
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });
    std::printf("prêt\n");
    // Standard output is a pipe here and is buffered, so without the flush the parent would keep
    // waiting for the line.
    std::fflush(stdout);
    QCoreApplication::exec();
    // Past the event loop's end the process goes at once: only what its end waited for is kept.
    ::_exit(0);
}

TEST(SettingsEndTest, TheFileHoldsTheLastSetsHoweverTheProcessEndsInOrder)
{
    AppPaths::ensureDir(AppPaths::appConfigDir());
    for (const QString& how : {QStringLiteral("signal"), QStringLiteral("return")}) {
        SCOPED_TRACE(how.toStdString());
        const QString file = AppPaths::appConfigDir() + QStringLiteral("/end-") + how + QStringLiteral(".json");
        QProcess child;
        // Starts from the parent's environment, so the child keeps the rest of its settings and
        // gains only the two variables.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TIRN_SETTINGS_END_FILE"), file);
        env.insert(QStringLiteral("TIRN_SETTINGS_END_HOW"), how);
        child.setProcessEnvironment(env);
        // Runs this same test program again, filtered down to the child case.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SettingsEndChild.SetsThenEnds")});
        ASSERT_TRUE(child.waitForStarted(10000));
        if (how == QLatin1String("signal")) {
            QByteArray said;
            // Output is gathered across reads because the test framework prints its own lines
            // first and the word may arrive in pieces.
            while (!(said += child.readAllStandardOutput()).contains("prêt"))
                ASSERT_TRUE(child.waitForReadyRead(20000)) << "the child set its values";
            ASSERT_EQ(::kill(pid_t(child.processId()), SIGTERM), 0);
        }
        ASSERT_TRUE(child.waitForFinished(30000));
        // A child killed by the signal would be reported as a crash, so this shows that it handled
        // SIGTERM and ended by itself.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the file was written";
        const QJsonObject written = QJsonDocument::fromJson(f.readAll()).object();
        // Set last in the child, so it is the value most easily lost if the end did not wait for
        // the writer.
        EXPECT_EQ(SettingsSuite::decodeValue(written.value(QStringLiteral("dernier"))),
                  std::optional<SettingsValue>(SettingsValue(QStringLiteral("fin"))));
        // The loop in the child counts from 1 to 50 on one key, so an earlier number would mean
        // that a later set was dropped.
        EXPECT_EQ(SettingsSuite::decodeValue(written.value(QStringLiteral("compte"))),
                  std::optional<SettingsValue>(SettingsValue(qint64(50))));
    }
}

} // namespace
