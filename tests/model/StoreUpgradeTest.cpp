#include "model/StoreUpgrade.h"

#include "StoreFixtures.h"
#include "base/SqliteDatabase.h"
#include "base/WorkerPool.h"
#include "model/RecordType.h"
#include "support/Await.h"

#include <QFile>
#include <QSemaphore>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace tirn {

namespace {

constexpr int upgradeRows = 6 * StoreUpgrade::pageSize + 17;

// Holds every thread of the program's pool until released, so that what a store's open
// leaves to a worker is seen left.
class HeldWorkers {
public:
    HeldWorkers()
    {
        for (int i = 0; i < workerPool().maxThreadCount(); ++i)
            workerPool().start([this] {
                m_started.release();
                m_release.acquire();
            });
        m_started.acquire(workerPool().maxThreadCount());
    }
    ~HeldWorkers() { release(); }
    void release()
    {
        if (!m_released)
            m_release.release(workerPool().maxThreadCount());
        m_released = true;
    }

private:
    QSemaphore m_started;
    QSemaphore m_release;
    bool m_released = false;
};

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
    void seedWithoutSearchIndex()
    {
        {
            auto container = test::openStore(path);
            ASSERT_TRUE(container);
            for (int i = 0; i < upgradeRows; ++i)
                container->mainContext().insert(test::dictation(i == seededRow
                                                                    ? QStringLiteral("Le Pétoncle géant de Gaspé")
                                                                    : QStringLiteral("dictée ordinaire %1").arg(i)));
            ASSERT_TRUE(container->mainContext().save().has_value());
        }
        auto raw = SqliteDatabase::open(path);
        ASSERT_TRUE(raw.has_value());
        QStringList damage = {
            QStringLiteral("DROP TRIGGER %1_insert; DROP TRIGGER %1_delete; DROP TRIGGER %1_update; DROP TABLE %1; "
                           "DROP INDEX %1_tail1; DROP INDEX %1_tail2; DROP INDEX Transcription_pk_text_missing; "
                           "ALTER TABLE Transcription DROP COLUMN %2")
                .arg(index(), folded())};
        for (const auto& d : Transcription::recordType().derivedColumns()) {
            const QString column = RecordType::derivedColumn(d);
            auto indexes = (*raw)->query(
                QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND instr(sql, ?) > 0"), {column});
            ASSERT_TRUE(indexes.has_value());
            for (const auto& row : *indexes)
                damage << QStringLiteral("DROP INDEX IF EXISTS %1")
                              .arg(SqliteDatabase::quoted(std::get<QString>(row.front())));
            damage << QStringLiteral("ALTER TABLE Transcription DROP COLUMN %1").arg(SqliteDatabase::quoted(column));
        }
        for (const QString& sql : damage)
            ASSERT_TRUE((*raw)->exec(sql).has_value()) << sql.toStdString();
        ASSERT_TRUE((*raw)->setUserVersion(2).has_value());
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
        EXPECT_EQ(matching("dictee ordinaire"), upgradeRows - 1);
        EXPECT_EQ(matching("petoncle geant"), 1);
        EXPECT_EQ(matching("homard"), homards);
    }

    QString path;
    const int seededRow = upgradeRows - 3;
};

} // namespace

TEST_F(StoreUpgradeTest, AStoreWithoutItsSearchIndexOpensAtOnceAndItsSearchFindsEveryRowThroughout)
{
    seedWithoutSearchIndex();
    HeldWorkers held;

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

// The upgrade stops between two pages (as a program ended in its middle): what was saved
// stays, and the next open takes up the work from the row the index reached.
TEST_F(StoreUpgradeTest, AnUpgradeCutShortGoesOnWhereItStopped)
{
    seedWithoutSearchIndex();
    {
        // The worker stops after its second page, whatever the machine's speed.
        std::atomic<bool> stopped{false};
        StoreUpgrade::setAfterPageForTesting([&stopped](qint64 pages, const std::atomic<bool>& stop) {
            if (pages < 2)
                return;
            stopped = true;
            while (!stop)
                QThread::msleep(1);
        });
        auto container = test::openStore(path);
        ASSERT_TRUE(container);
        const bool cut = test::spinUntil([&] { return stopped.load(); }, std::chrono::seconds(60));
        container.reset();
        StoreUpgrade::setAfterPageForTesting({});
        ASSERT_TRUE(cut);
    }
    const qint64 reached = indexedUpTo();
    EXPECT_EQ(reached, 2 * StoreUpgrade::pageSize);
    ASSERT_GT(reached, 0);
    ASSERT_LT(reached, upgradeRows);
    const qint64 left = unfoldedRows();
    EXPECT_LT(left, upgradeRows);
    EXPECT_GT(left, 0);

    HeldWorkers held;
    auto container = test::openStore(path);
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->upgrading(0));
    EXPECT_EQ(indexedUpTo(), reached) << "the open starts the index over";
    EXPECT_EQ(unfoldedRows(), left);
    EXPECT_EQ(found(container->mainContext(), QStringLiteral("Gaspé")), 1);

    bool ended = false;
    QObject::connect(container.get(), &ModelContainer::upgraded, [&ended] { ended = true; });
    held.release();
    ASSERT_TRUE(test::spinUntil([&] { return ended; }, std::chrono::seconds(60)));
    expectWhole(*container, 0);
    EXPECT_EQ(found(container->mainContext(), QStringLiteral("Gaspé")), 1);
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

} // namespace tirn
