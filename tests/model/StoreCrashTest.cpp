// A save killed in the middle leaves the file whole and writable, holding the rows of before.
#include "StoreFixtures.h"
#include "base/SqliteDatabase.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>

using namespace tirn;
using namespace tirn::test;

namespace {

// The child half of the crash test: saves 1,000 records and is killed inside the save.
TEST(StoreCrash, ChildWriter)
{
    // The variable is set by the parent test, so an ordinary run of the suite skips this half.
    const QByteArray path = qgetenv("TIRN_CRASH_STORE");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of KilledInTheMiddleOfASave";
    auto container = openStore(QString::fromUtf8(path));
    ASSERT_TRUE(container);
    const int killAt = qEnvironmentVariableIntValue("TIRN_CRASH_AT");
    model_context_testing::setRowWrittenHook([killAt](int written) {
        // SIGKILL cannot be caught: no destructor or rollback runs, and the file stays as the last
        // write left it.
        if (written == killAt)
            ::raise(SIGKILL);
    });
    for (int i = 0; i < 1000; ++i) {
        auto t = dictation(QStringLiteral("lot %1").arg(i));
        if (i % 100 == 0)
            t->audioData = QByteArray(64, char(i));
        container->mainContext().insert(t);
    }
    container->mainContext().save();
}

TEST(StoreCrash, KilledInTheMiddleOfASave)
{
    const QString path = storePath(QStringLiteral("crash.store"));
    {
        auto container = openStore(path);
        // One committed row is the state that a killed save has to fall back to.
        container->mainContext().insert(dictation(QStringLiteral("avant")));
        ASSERT_TRUE(container->mainContext().save().has_value());
    }
    // Killed after 500 rows inside the transaction, then at the last row, then never.
    const struct {
        int killAt;
        // A killed save leaves the 1 earlier row; the unkilled one gives 1 + 1000 = 1001. The
        // cases share one file, so the unkilled case must come last.
        qsizetype expected;
    } cases[] = {{500, 1}, {1000, 1}, {0, 1001}};
    for (const auto& c : cases) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TIRN_CRASH_STORE"), path);
        env.insert(QStringLiteral("TIRN_CRASH_AT"), QString::number(c.killAt));
        child.setProcessEnvironment(env);
        // The child is this same test program, filtered down to the writer half.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=StoreCrash.ChildWriter")});
        ASSERT_TRUE(child.waitForFinished(120000));
        if (c.killAt > 0) {
            // Qt reports a process ended by a signal as a crash, which proves that the kill really
            // happened.
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        }

        auto raw = SqliteDatabase::open(path);
        ASSERT_TRUE(raw.has_value());
        // A sound file answers with a single row reading "ok"; otherwise the rows describe the
        // damage.
        auto check = (*raw)->query(QStringLiteral("PRAGMA integrity_check"));
        ASSERT_TRUE(check.has_value());
        EXPECT_EQ(std::get<QString>(check->front().front()), QStringLiteral("ok"));
        // Closes the raw connection before the container opens the same file.
        raw->reset();

        auto container = openStore(path);
        ASSERT_TRUE(container);
        auto rows = container->mainContext().fetch<Transcription>();
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(qsizetype(rows->size()), c.expected) << "killed at " << c.killAt;
        // Still writable after the crash.
        auto extra = dictation(QStringLiteral("après"));
        container->mainContext().insert(extra);
        ASSERT_TRUE(container->mainContext().save().has_value());
        // The extra row is taken out again so that the next case also starts from a single row.
        container->mainContext().remove(extra);
        ASSERT_TRUE(container->mainContext().save().has_value());
    }
}

} // namespace
