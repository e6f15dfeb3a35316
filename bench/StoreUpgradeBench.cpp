// A store written by an earlier version, 100,000 dictations without their search copies,
// trigram index or derived values: how long the store takes to open (the window waits for
// it), then, while the rows are brought in, the longest the main thread stands still as a
// dictation is saved every 100 ms and the history is searched every second, and whether the
// search finds the seeded rows that hold a word no other row holds, meanwhile and once every
// row is indexed. (bench_startup times the whole program's start on such a store.)
#include "base/SqliteDatabase.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/ModelStore.h"
#include "model/Transcription.h"
#include "platform/null/NullWidgetCenter.h"
#include "support/Await.h"
#include "support/BenchStats.h"
#include "support/EarlierVersionStore.h"
#include "support/EventLoopStallProbe.h"
#include "support/SampleDictations.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <set>

#include <gtest/gtest.h>

namespace tirn {

namespace {

constexpr int dictationCount = 100000;

// A word of no sample sentence, added to a few seeded rows (after the index was taken out,
// so only the upgrade can index it): the dictations saved meanwhile never hold it.
const QString seededWord = QStringLiteral("Xylophone");

// Adds the word to an early, a middle and a late seeded row with a text; their ids.
std::set<QUuid> markSeededRows(const QString& storeFile)
{
    std::set<QUuid> ids;
    auto db = SqliteDatabase::open(storeFile);
    if (!db) {
        ADD_FAILURE() << db.error().message.toStdString();
        return ids;
    }
    for (const qint64 from : {10, dictationCount / 2, dictationCount - 100}) {
        auto row = (*db)->query(
            QStringLiteral("SELECT pk, id FROM Transcription WHERE text <> '' AND pk >= ? ORDER BY pk LIMIT 1"),
            {from});
        if (!row || row->empty() || row->front().size() < 2) {
            ADD_FAILURE() << "no seeded row from " << from << (row ? "" : row.error().message.toStdString());
            return {};
        }
        auto marked = (*db)->execute(QStringLiteral("UPDATE Transcription SET text = text || ' ' || ? WHERE pk = ?"),
                                     {seededWord, row->front()[0]});
        if (!marked) {
            ADD_FAILURE() << marked.error().message.toStdString();
            return {};
        }
        if (const auto* id = std::get_if<QString>(&row->front()[1]))
            ids.insert(QUuid::fromString(*id));
    }
    return ids;
}

// The ids of the rows the history's search finds for the seeded word.
std::set<QUuid> searched(ModelContext& context)
{
    FetchDescriptor<Transcription> search;
    search.where = {ColumnMatch::contains(QStringLiteral("text"), seededWord)};
    std::set<QUuid> ids;
    for (const auto& t : context.fetch(search).value_or(std::vector<std::shared_ptr<Transcription>>{}))
        ids.insert(t->id);
    return ids;
}

} // namespace

TEST(StoreUpgradeBench, AHundredThousandDictationsWithoutTheirSearchIndex)
{
    WidgetCenter::setShared(std::make_shared<NullWidgetCenter>());
    std::vector<StoreConfiguration> files;
    QString store;
    {
        auto container = ModelStore::makeCloudContainer().value();
        ASSERT_TRUE(bench::insertSampleDictations(container->mainContext(), dictationCount));
        files = container->configurations();
        store = test::dictationStoreFile(*container);
    }
    const auto removed = test::removeSearchIndex(store);
    ASSERT_TRUE(removed.has_value()) << removed.error().toStdString();
    const std::set<QUuid> seeded = markSeededRows(store);
    ASSERT_EQ(seeded.size(), 3u);

    QElapsedTimer timer;
    timer.start();
    auto container = ModelStore::makeCloudContainer().value();
    const double opening = double(timer.elapsed());
    ModelContext& context = container->mainContext();

    // A dictation saved every 100 ms, and every tenth time the history searched, while the
    // rows come in.
    int saves = 0;
    int searchesFindingTheSeededRows = 0;
    int searches = 0;
    bench::Samples searchMs;
    QTimer user;
    user.setInterval(100);
    QObject::connect(&user, &QTimer::timeout, [&] {
        context.insert(bench::sampleDictation(dictationCount + saves, QDateTime::currentDateTimeUtc()));
        (void)context.save();
        if (saves++ % 10 != 0)
            return;
        QElapsedTimer search;
        search.start();
        const bool found = searched(context) == seeded;
        searchMs.add(double(search.nsecsElapsed()) / 1e6);
        ++searches;
        searchesFindingTheSeededRows += found ? 1 : 0;
    });
    bench::EventLoopStallProbe probe;
    probe.start();
    user.start();
    const bool upgraded = test::spinUntil([&] { return !container->upgrading(0); }, std::chrono::minutes(5));
    user.stop();
    const double stall = probe.stop();
    const double upgrading = double(timer.elapsed()) - opening;

    const std::set<QUuid> foundOnceIndexed = searched(context);
    FetchDescriptor<Transcription> everyDictation;
    const qsizetype total = context.fetchCount(everyDictation).value_or(-1);
    container.reset();
    for (const auto& config : files) {
        for (const QString& file : ModelContainer::storeFiles(config.filePath))
            QFile::remove(file);
    }
    ASSERT_TRUE(upgraded);
    EXPECT_EQ(total, dictationCount + saves);
    EXPECT_EQ(foundOnceIndexed, seeded) << "the search finds the seeded rows, and only those, once they are indexed";
    EXPECT_GT(searches, 0);
    EXPECT_EQ(searchesFindingTheSeededRows, searches) << "every search made during the upgrade finds them";
    bench::note(QStringLiteral("storeUpgrade.100000.open"), opening, QStringLiteral("ms"));
    bench::note(QStringLiteral("storeUpgrade.100000.afterOpen"), upgrading, QStringLiteral("ms"));
    bench::note(QStringLiteral("storeUpgrade.100000.savesMeanwhile"), saves, QStringLiteral("saves"));
    bench::report(QStringLiteral("storeUpgrade.100000.searchMeanwhile"), searchMs);
    bench::noteStall(QStringLiteral("storeUpgrade.100000.longestStallAfterOpen"), stall);
    EXPECT_LT(opening, 2000.0);
}

} // namespace tirn
