#include "core/StatsRefresher.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "base/SqliteDatabase.h"
#include "core/BackupStats.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace tirn;
using namespace std::chrono_literals;

namespace {

// A real store file with a long history, refreshed through the worker.
class StatsRefresherTest : public ::testing::Test {
protected:
    static constexpr int historySize = 3000;

    void SetUp() override
    {
        m_path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("history.store"));
        auto container = ModelContainer::open({StoreConfiguration{
            QStringLiteral("history"), m_path, {&Transcription::recordType(), &MonthlyStatsBucket::recordType()}, {}}});
        ASSERT_TRUE(container.has_value());
        m_container = *container;
        m_widgets = std::make_shared<NullWidgetCenter>();
        WidgetCenter::setShared(m_widgets);
        Clock::setOverride([] { return QDateTime(QDate(2026, 5, 14), QTime(12, 0), Qt::UTC); });
        m_conn = QObject::connect(&NotificationCenter::instance(), &NotificationCenter::posted,
                                  [this](const QString& name, const QVariantMap&) {
                                      if (name == NotificationCenter::dictatedWordsBestDidRise)
                                          ++m_bestRises;
                                  });
        m_runConn =
            QObject::connect(&StatsRefresher::shared(), &StatsRefresher::runFinished, [this] { ++m_runsFinished; });

        for (int i = 0; i < historySize; ++i)
            dictation(QStringLiteral("un deux trois"),
                      QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC).addSecs(i * 600));
        auto bucket = std::make_shared<MonthlyStatsBucket>(2024, 6);
        bucket->count = 10;
        bucket->words = 1000;
        context().insert(bucket);
        save();
    }

    void TearDown() override
    {
        stats_refresher_testing::setWorkerHook({});
        m_release.release(2); // a failed test must not leave the worker held
        test::spinUntil([] { return StatsRefresher::shared().isIdle(); });
        QObject::disconnect(m_conn);
        QObject::disconnect(m_runConn);
        WidgetCenter::setShared(nullptr);
        Clock::clearOverride();
    }

    ModelContext& context() { return m_container->mainContext(); }
    void dictation(const QString& text, const QDateTime& createdAt)
    {
        auto t = std::make_shared<Transcription>();
        t->text = text;
        t->duration = 2;
        t->createdAt = createdAt;
        context().insert(t);
    }
    void save() { ASSERT_TRUE(context().save().has_value()); }
    static bool idle() { return StatsRefresher::shared().isIdle(); }

    // The worker's first run waits for `release`; every run is counted.
    void holdTheFirstRun()
    {
        stats_refresher_testing::setWorkerHook([this] {
            if (m_workerRuns.fetch_add(1) == 0) {
                m_entered.release();
                m_release.acquire();
            }
        });
    }

    QString m_path;
    std::shared_ptr<ModelContainer> m_container;
    std::shared_ptr<NullWidgetCenter> m_widgets;
    QMetaObject::Connection m_conn;
    QMetaObject::Connection m_runConn;
    int m_bestRises = 0;
    int m_runsFinished = 0;
    std::atomic<int> m_workerRuns{0};
    QSemaphore m_entered;
    QSemaphore m_release;
};

TEST_F(StatsRefresherTest, ARequestReturnsAtOnceAndTheTotalsOfWhatWasSavedArriveLater)
{
    // Saved just before the request, with five words: it must be in the totals.
    dictation(QStringLiteral("un deux trois quatre cinq"), Clock::now().addSecs(-60));
    save();
    holdTheFirstRun();

    StatsSnapshot::requestRefresh(*m_container);
    // The request came back while the worker is still held before reading anything.
    ASSERT_TRUE(m_entered.tryAcquire(1, 10000));
    EXPECT_FALSE(idle());
    EXPECT_EQ(StatsSnapshot::load(), StatsSnapshot::empty());
    EXPECT_FALSE(SharedDefaults::integer(SharedDefaultsKey::dictatedWordsBest));

    m_release.release();
    ASSERT_TRUE(test::spinUntil(idle));
    const qint64 words = qint64(historySize) * 3 + 5 + 1000;
    const StatsSnapshot stored = StatsSnapshot::load();
    EXPECT_EQ(stored.totalCount, historySize + 1 + 10);
    EXPECT_EQ(stored.totalWords, words);
    EXPECT_EQ(stored.thisMonthWords, 5) << "the month is that of the request";
    EXPECT_EQ(stored.generatedAt, Clock::now());
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::dictatedWordsBest), words);
    EXPECT_EQ(m_bestRises, 1);
    EXPECT_EQ(m_widgets->reloadCount(), 1);
    EXPECT_EQ(m_runsFinished, 1);
    EXPECT_EQ(stored, StatsSnapshot::empty().withTotals(BackupStats::compute(context()), Clock::now()))
        << "the same totals as the synchronous refresh";
}

TEST_F(StatsRefresherTest, RequestsDuringARunGiveExactlyOneMoreRun)
{
    holdTheFirstRun();
    StatsSnapshot::requestRefresh(*m_container);
    ASSERT_TRUE(m_entered.tryAcquire(1, 10000));

    // Saved while the first run is held, then asked for twice.
    dictation(QStringLiteral("encore un mot"), Clock::now());
    save();
    StatsSnapshot::requestRefresh(*m_container);
    StatsSnapshot::requestRefresh(*m_container);
    m_release.release();

    ASSERT_TRUE(test::spinUntil(idle));
    test::spinFor(100ms);
    EXPECT_TRUE(idle());
    EXPECT_EQ(m_workerRuns.load(), 2);
    EXPECT_EQ(m_runsFinished, 2);
    EXPECT_EQ(StatsSnapshot::load().totalWords, qint64(historySize) * 3 + 3 + 1000);
    EXPECT_EQ(m_bestRises, 1) << "the held run read after the save; the next one found nothing new";
}

TEST_F(StatsRefresherTest, AStoreThatCannotBeReadLeavesTheSnapshotAlone)
{
    StatsSnapshot::requestRefresh(*m_container);
    ASSERT_TRUE(test::spinUntil(idle));
    const StatsSnapshot before = StatsSnapshot::load();
    ASSERT_EQ(before.totalCount, historySize + 10);

    // The main connection keeps the removed file open; a new reader finds nothing.
    for (const QString& file : ModelContainer::storeFiles(m_path))
        QFile::remove(file);
    StatsSnapshot::requestRefresh(*m_container);
    ASSERT_TRUE(test::spinUntil(idle));
    EXPECT_EQ(m_runsFinished, 2);
    EXPECT_EQ(StatsSnapshot::load(), before);
    EXPECT_FALSE(QFile::exists(m_path)) << "a reader never creates the file";
}

// The child half of TheApplicationsEndWaitsForARunStillReading: asks for the totals, and its
// run is still under way when the test returns and the process ends.
TEST(StatsRefresherEndChild, AsksThenEnds)
{
    const QString marker = qEnvironmentVariable("TIRN_STATS_END_MARKER");
    if (marker.isEmpty())
        GTEST_SKIP() << "runs only as the child of TheApplicationsEndWaitsForARunStillReading";
    const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("end.store"));
    auto container =
        ModelContainer::open({StoreConfiguration{QStringLiteral("end"), path, {&Transcription::recordType()}, {}}});
    ASSERT_TRUE(container.has_value());
    stats_refresher_testing::setWorkerHook([marker] {
        std::this_thread::sleep_for(500ms);
        QFile file(marker);
        (void)file.open(QIODevice::WriteOnly);
    });
    StatsSnapshot::requestRefresh(**container);
}

TEST(StatsRefresherEndTest, TheApplicationsEndWaitsForARunStillReading)
{
    AppPaths::ensureDir(AppPaths::appSupportDir());
    const QString marker = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("run-ended"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TIRN_STATS_END_MARKER"), marker);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=StatsRefresherEndChild.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(int(test::scaled(30s).count())));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(marker)) << "the run went on to its end before the process went";
}

TEST(StoreReaderTest, AReaderReadsTheLastCommitAndWritesNothing)
{
    const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("reader.store"));
    const std::vector<StoreConfiguration> configurations{
        StoreConfiguration{QStringLiteral("reader"), path, {&Transcription::recordType()}, {}}};
    EXPECT_FALSE(ModelContainer::openReader(configurations).has_value()) << "no file yet";
    EXPECT_FALSE(QFile::exists(path));

    auto writer = ModelContainer::open(configurations);
    ASSERT_TRUE(writer.has_value());
    auto reader = ModelContainer::openReader(configurations);
    ASSERT_TRUE(reader.has_value());

    auto t = std::make_shared<Transcription>();
    t->text = QStringLiteral("bonjour");
    (*writer)->mainContext().insert(t);
    ASSERT_TRUE((*writer)->mainContext().save().has_value());
    auto seen = (*reader)->makeContext()->fetch<Transcription>();
    ASSERT_TRUE(seen.has_value());
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(seen->front()->text, QStringLiteral("bonjour"));

    EXPECT_FALSE((*reader)->database(0).exec(QStringLiteral("DELETE FROM ")
                                             + SqliteDatabase::quoted(Transcription::recordType().name())));
    auto copy = std::make_shared<Transcription>();
    (*reader)->mainContext().insert(copy);
    EXPECT_FALSE((*reader)->mainContext().save().has_value());
    EXPECT_EQ((*writer)->makeContext()->fetch<Transcription>()->size(), 1u);
}

} // namespace
