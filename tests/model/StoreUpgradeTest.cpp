#include "model/store/StoreUpgrade.h"

#include "StoreFixtures.h"
#include "base/SqliteDatabase.h"
#include "model/RecordType.h"
#include "model/store/SearchText.h"
#include "model/store/TableIndexes.h"
#include "support/Await.h"
#include "support/EarlierVersionStore.h"
#include "support/HeldWorkers.h"

#include <QFile>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace tirn {

namespace {

constexpr int upgradeRows = 6 * StoreUpgrade::pageSize + 17;

class StoreUpgradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = test::storePath(QStringLiteral("upgrade.store"));
        for (const QString& file : ModelContainer::storeFiles(path))
            QFile::remove(file);
    }

    static QString folded() { return RecordType::foldedColumn(QStringLiteral("text")); }
    static QString index() { return Transcription::recordType().searchIndexTable(QStringLiteral("text")); }

    // A store as an earlier version left it: every row, but neither the search copies, nor
    // their trigram index, nor the derived values.
    void seedWithoutSearchIndex(int rows = upgradeRows)
    {
        seededRows = rows;
        seededRow = rows - 3;
        {
            auto container = test::openStore(path);
            ASSERT_TRUE(container);
            for (int i = 0; i < rows; ++i)
                container->mainContext().insert(test::dictation(i == seededRow
                                                                    ? QStringLiteral("Le Pétoncle géant de Gaspé")
                                                                    : QStringLiteral("dictée ordinaire %1").arg(i)));
            ASSERT_TRUE(container->mainContext().save().has_value());
        }
        const auto removed = test::removeSearchIndex(path);
        ASSERT_TRUE(removed.has_value()) << removed.error().toStdString();
    }

    qint64 number(const QString& sql)
    {
        auto raw = SqliteDatabase::open(path);
        auto rows = raw ? (*raw)->query(sql) : decltype((*raw)->query(sql))(unexpected(raw.error()));
        if (!rows || rows->empty() || rows->front().empty())
            return -1;
        const auto* value = std::get_if<qint64>(&rows->front().front());
        return value ? *value : -1;
    }
    qint64 unfoldedRows()
    {
        return number(QStringLiteral("SELECT count(*) FROM Transcription WHERE %1 IS NULL").arg(folded()));
    }
    qint64 indexedUpTo()
    {
        return number(QStringLiteral("SELECT coalesce((SELECT done FROM %1 WHERE name = '%2'), -1)")
                          .arg(StoreUpgrade::tableName(), index()));
    }

    static qsizetype found(ModelContext& context, const QString& needle)
    {
        FetchDescriptor<Transcription> search;
        search.where = {ColumnMatch::contains(QStringLiteral("text"), needle)};
        return context.fetchCount(search).value_or(-1);
    }

    // The index holds every row's search copy, and nothing is left to do.
    void expectWhole(ModelContainer& container, qint64 homards)
    {
        EXPECT_FALSE(container.upgrading(0));
        EXPECT_EQ(unfoldedRows(), 0);
        EXPECT_EQ(indexedUpTo(), -1);
        EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM %1").arg(StoreUpgrade::tableName())), 0);
        for (const auto& d : Transcription::recordType().derivedColumns())
            EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM Transcription WHERE %1 IS NULL")
                                 .arg(RecordType::derivedColumn(d))),
                      0);
        EXPECT_TRUE(container.database(0)
                        .exec(QStringLiteral("INSERT INTO %1(%1) VALUES ('integrity-check')").arg(index()))
                        .has_value());
        const auto matching = [this](const char* phrase) {
            return number(
                QStringLiteral("SELECT count(*) FROM %1 WHERE %1 MATCH '\"%2\"'").arg(index(), QLatin1String(phrase)));
        };
        EXPECT_EQ(matching("dictee ordinaire"), seededRows - 1);
        EXPECT_EQ(matching("petoncle geant"), 1);
        EXPECT_EQ(matching("homard"), homards);
    }

    QString path;
    int seededRows = upgradeRows;
    int seededRow = upgradeRows - 3;
};

} // namespace

TEST_F(StoreUpgradeTest, AStoreWithoutItsSearchIndexOpensAtOnceAndItsSearchFindsEveryRowThroughout)
{
    seedWithoutSearchIndex();
    test::HeldWorkers held;

    // The open makes the schema only: the rows wait for a worker.
    auto container = test::openStore(path);
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->upgrading(0));
    EXPECT_EQ(unfoldedRows(), upgradeRows);
    EXPECT_EQ(indexedUpTo(), 0);
    ModelContext& context = container->mainContext();
    EXPECT_EQ(found(context, QStringLiteral("petoncle GEANT")), 1) << "found before the index holds it";
    EXPECT_EQ(found(context, QStringLiteral("ordinaire")), upgradeRows - 1);

    // Saved meanwhile: a new dictation, and a change of a row the index does not hold yet.
    context.insert(test::dictation(QStringLiteral("Homard des Îles")));
    auto changed = context.fetch<Transcription>().value();
    for (const auto& t : changed) {
        if (t->text == QStringLiteral("dictée ordinaire 5"))
            t->text = QStringLiteral("dictée ordinaire 5 corrigée, sans homard");
    }
    changed.clear();
    ASSERT_TRUE(context.save().has_value());
    EXPECT_EQ(found(context, QStringLiteral("homard")), 2);

    bool ended = false;
    QObject::connect(container.get(), &ModelContainer::upgraded, [&ended] { ended = true; });
    held.release();
    ASSERT_TRUE(test::spinUntil([&] { return ended; }, std::chrono::seconds(60)));
    EXPECT_EQ(found(context, QStringLiteral("petoncle GEANT")), 1);
    EXPECT_EQ(found(context, QStringLiteral("homard")), 2);
    expectWhole(*container, 2);
}

// The upgrade stops between two pages (as a program ended in its middle), while it makes the
// search copies and while it fills their index: what was saved stays, and the next open takes
// up the work from where it was.
TEST_F(StoreUpgradeTest, AnUpgradeCutShortGoesOnWhereItStopped)
{
    // The copies are made first, a page at a time; the walk that finds none left also fills
    // the index's first page.
    constexpr qint64 foldPages = (upgradeRows + StoreUpgrade::pageSize - 1) / StoreUpgrade::pageSize;
    const struct {
        qint64 pages;
        qint64 unfolded;
        qint64 indexed;
    } cuts[] = {
        {2, upgradeRows - 2 * StoreUpgrade::pageSize, 0},
        {foldPages + 2, 0, 2 * StoreUpgrade::pageSize},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.pages);
        seedWithoutSearchIndex();
        {
            // The worker stops after the page, whatever the machine's speed.
            std::atomic<bool> stopped{false};
            StoreUpgrade::setAfterPageForTesting([&](qint64 pages, const std::atomic<bool>& stop) {
                if (pages < cut.pages)
                    return;
                stopped = true;
                while (!stop)
                    QThread::msleep(1);
            });
            auto container = test::openStore(path);
            ASSERT_TRUE(container);
            const bool wasCut = test::spinUntil([&] { return stopped.load(); }, std::chrono::seconds(60));
            container.reset();
            StoreUpgrade::setAfterPageForTesting({});
            ASSERT_TRUE(wasCut);
        }
        EXPECT_EQ(unfoldedRows(), cut.unfolded);
        EXPECT_EQ(indexedUpTo(), cut.indexed);

        test::HeldWorkers held;
        auto container = test::openStore(path);
        ASSERT_TRUE(container);
        EXPECT_TRUE(container->upgrading(0));
        EXPECT_EQ(indexedUpTo(), cut.indexed) << "the open starts the index over";
        EXPECT_EQ(unfoldedRows(), cut.unfolded);
        EXPECT_EQ(found(container->mainContext(), QStringLiteral("Gaspé")), 1);

        bool ended = false;
        QObject::connect(container.get(), &ModelContainer::upgraded, [&ended] { ended = true; });
        held.release();
        ASSERT_TRUE(test::spinUntil([&] { return ended; }, std::chrono::seconds(60)));
        expectWhole(*container, 0);
        EXPECT_EQ(found(container->mainContext(), QStringLiteral("Gaspé")), 1);
        container.reset();
        for (const QString& file : ModelContainer::storeFiles(path))
            QFile::remove(file);
    }
}

// A quit while another writer holds the file does not wait for that writer: the upgrade gives
// up its wait at once, and the next open goes on from the last page it saved.
TEST_F(StoreUpgradeTest, AQuitWhileAnotherWriterHoldsTheFileDoesNotWaitForItAndTheNextOpenGoesOn)
{
    seedWithoutSearchIndex();
    std::unique_ptr<SqliteDatabase> other = SqliteDatabase::open(path).value();
    {
        // After its first page, the worker finds the file held (an import, a copy).
        std::atomic<bool> held{false};
        StoreUpgrade::setAfterPageForTesting([&](qint64 pages, const std::atomic<bool>&) {
            if (pages == 1 && other->begin())
                held = true;
        });
        auto container = test::openStore(path);
        ASSERT_TRUE(container);
        const bool holding = test::spinUntil([&] { return held.load(); }, std::chrono::seconds(60));
        // The worker is now waiting for the file, or about to.
        test::spinFor(std::chrono::milliseconds(300));

        // The other writer lets go of the file on its own after a few seconds, sooner than
        // the waits a quit must not sit through (the file's busy time-out, the pause between
        // attempts).
        std::mutex mutex;
        std::condition_variable quit;
        bool quitDone = false;
        bool letGoFirst = false;
        std::thread writer([&] {
            std::unique_lock lock(mutex);
            if (!quit.wait_for(lock, std::chrono::seconds(5), [&] { return quitDone; }))
                letGoFirst = true;
            other->rollback();
        });
        container.reset();
        {
            std::lock_guard lock(mutex);
            quitDone = true;
        }
        quit.notify_all();
        writer.join();
        StoreUpgrade::setAfterPageForTesting({});
        ASSERT_TRUE(holding);
        EXPECT_FALSE(letGoFirst) << "the quit waited for the other writer";
    }
    other.reset();
    EXPECT_EQ(unfoldedRows(), upgradeRows - StoreUpgrade::pageSize);

    auto container = test::openStore(path);
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->upgrading(0));
    bool ended = false;
    QObject::connect(container.get(), &ModelContainer::upgraded, [&ended] { ended = true; });
    ASSERT_TRUE(test::spinUntil([&] { return ended; }, std::chrono::seconds(60)));
    expectWhole(*container, 0);
}

// Over a long history the open makes none of the indexes that take a pass over the whole
// table: the upgrade makes them once the rows are in, and searches find every row meanwhile.
TEST_F(StoreUpgradeTest, OverALongHistoryTheMissingIndexesAreMadeAfterTheOpen)
{
    seedWithoutSearchIndex(TableIndexes::rowsMadeAfterOpen + 100);
    const std::vector<TableIndexes::Index> indexes = TableIndexes::of(Transcription::recordType());
    const auto made = [&] {
        qint64 count = 0;
        for (const auto& index : indexes)
            count += number(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = '%1'").arg(index.name));
        return count;
    };
    test::HeldWorkers held;

    auto container = test::openStore(path);
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->upgrading(0));
    const qint64 madeAtOpen = made();
    EXPECT_LT(madeAtOpen, qint64(indexes.size()));
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM %1 WHERE done < 0").arg(StoreUpgrade::tableName())),
              qint64(indexes.size()) - madeAtOpen);
    EXPECT_EQ(found(container->mainContext(), QStringLiteral("petoncle GEANT")), 1);
    EXPECT_EQ(found(container->mainContext(), QStringLiteral("ordinaire")), seededRows - 1);

    bool ended = false;
    QObject::connect(container.get(), &ModelContainer::upgraded, [&ended] { ended = true; });
    held.release();
    ASSERT_TRUE(test::spinUntil([&] { return ended; }, std::chrono::seconds(120)));
    EXPECT_EQ(made(), qint64(indexes.size()));
    expectWhole(*container, 0);
    EXPECT_EQ(found(container->mainContext(), QStringLiteral("petoncle GEANT")), 1);
}

// A store whose rows all have what they need starts no upgrade.
TEST_F(StoreUpgradeTest, AStoreInStepStartsNoUpgrade)
{
    {
        auto container = test::openStore(path);
        ASSERT_TRUE(container);
        EXPECT_FALSE(container->upgrading(0)) << "a new store";
        container->mainContext().insert(test::dictation(QStringLiteral("une dictée")));
        ASSERT_TRUE(container->mainContext().save().has_value());
    }
    auto container = test::openStore(path);
    ASSERT_TRUE(container);
    EXPECT_FALSE(container->upgrading(0));
    EXPECT_EQ(found(container->mainContext(), QStringLiteral("dictée")), 1);
}

// A store folded under the earlier rules, which kept "œ" and "æ" as letters of their own: its
// copies are folded again by the upgrade, so that "oeufs" finds "œufs" and "Œ" finds "oe", and
// nothing of the earlier rules is left to slow the writes down or hold stale copies.
TEST_F(StoreUpgradeTest, AStoreFoldedUnderEarlierRulesIsFoldedAgainAndKeepsNothingOfThem)
{
    seededRows = 2 * StoreUpgrade::pageSize + 7;
    {
        auto container = test::openStore(path);
        ASSERT_TRUE(container);
        for (int i = 0; i < seededRows; ++i)
            container->mainContext().insert(test::dictation(QStringLiteral("dictée ordinaire %1").arg(i)));
        container->mainContext().insert(test::dictation(QStringLiteral("Des œufs brouillés, ex æquo")));
        container->mainContext().insert(test::dictation(QStringLiteral("Un coeur de boeuf")));
        ASSERT_TRUE(container->mainContext().save().has_value());
    }
    const auto folded = test::foldUnderEarlierRules(path);
    ASSERT_TRUE(folded.has_value()) << folded.error().toStdString();
    const QString earlierObjects =
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE instr(sql, '\"_folded%1_') > 0 AND (type <> 'table' "
                       "OR sql LIKE 'CREATE VIRTUAL TABLE%')")
            .arg(SearchText::rulesVersion - 1);
    ASSERT_GT(number(earlierObjects), 0);

    auto container = test::openStore(path);
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->upgrading(0));
    ModelContext& context = container->mainContext();
    // A dictation saved meanwhile: no trigger of the earlier rules writes into what is gone.
    context.insert(test::dictation(QStringLiteral("Œuvre dictée pendant la mise à niveau")));
    ASSERT_TRUE(context.save().has_value());
    bool ended = false;
    QObject::connect(container.get(), &ModelContainer::upgraded, [&ended] { ended = true; });
    ASSERT_TRUE(test::spinUntil([&] { return ended || !container->upgrading(0); }, std::chrono::seconds(60)));
    EXPECT_EQ(number(earlierObjects), 0);
    EXPECT_EQ(unfoldedRows(), 0);
    struct Case {
        const char* needle;
        qsizetype found;
    };
    const Case cases[] = {{"oeufs", 1},        {"ŒUFS", 1},   {"ex aequo", 1},          {"æquo", 1},
                          {"cœur de bœuf", 1}, {"oeuvre", 1}, {"ordinaire", seededRows}};
    for (const Case& c : cases)
        EXPECT_EQ(found(context, QString::fromUtf8(c.needle)), c.found) << c.needle;
    EXPECT_TRUE(container->database(0)
                    .exec(QStringLiteral("INSERT INTO %1(%1) VALUES ('integrity-check')").arg(index()))
                    .has_value());
}

} // namespace tirn
