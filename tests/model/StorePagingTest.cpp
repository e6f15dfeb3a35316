/*
 * Checks how a context reads a table in pages and removes rows by number, with unsaved changes in
 * play. Store opens a file with a change journal and offers short ways to add records and to read
 * them back as their fixCount values, which serve as labels in the expectations. Pages are keyed
 * by the row number of the last record read rather than by an offset, so removals between two
 * pages cannot shift them. Removals by number stay pending until a save, like inserts, and a
 * rollback undoes them.
 */
#include "base/AppPaths.h"
#include "base/SqliteDatabase.h"
#include "model/TransformationStat.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/SqliteChangeJournal.h"
#include "support/StatementTrace.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// The default date of every record added here, so rows tie on createdAt unless a test gives
// another.
const QDateTime base = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);

// The order of the members matters: the container is opened from config, and context refers into
// the container.
struct Store {
    StoreConfiguration config{QStringLiteral("stats"),
                              QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("paging.store")),
                              {&TransformationStat::recordType()},
                              std::make_shared<SqliteChangeJournal>()};
    std::shared_ptr<ModelContainer> container = ModelContainer::open({config}).value();
    ModelContext& context = container->mainContext();

    // The record is inserted but not saved, so it has no stored row until the test saves.
    std::shared_ptr<TransformationStat> add(qint64 fixCount, const QDateTime& createdAt = base)
    {
        auto stat = std::make_shared<TransformationStat>(fixCount, 10, QStringLiteral("phone"), createdAt);
        context.insert(stat);
        return stat;
    }
    std::vector<qint64> fixCounts(const FetchDescriptor<TransformationStat>& d = {})
    {
        std::vector<qint64> out;
        // Held in a local so that the rows live as long as the loop over them.
        const auto found = context.fetch(d).value();
        for (const auto& s : found)
            out.push_back(s->fixCount);
        return out;
    }
};

// The given row is itself excluded. Row numbers start at 1, so 0 asks for the first page.
FetchDescriptor<TransformationStat> after(qint64 row, qsizetype limit)
{
    FetchDescriptor<TransformationStat> d;
    d.afterRow = row;
    d.fetchLimit = limit;
    return d;
}

} // namespace

TEST(StorePaging, PagesAfterARowAreInRowOrderAndNoChangeBetweenThemShiftsThem)
{
    Store s;
    std::vector<std::shared_ptr<TransformationStat>> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back(s.add(i));
    ASSERT_TRUE(s.context.save().has_value());

    auto first = s.context.fetch(after(0, 2)).value();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1]->fixCount, 1);
    // Between two pages: a row already read goes, an unread one changes, a new row waits
    // unsaved and another is saved.
    s.context.remove(rows[0]);
    rows[3]->fixCount = 30;
    s.add(7);
    const qint64 last = first.back()->persistentModelID().rowID;
    // The page takes the changed value 30 at its old place, and the pending 7 is left out.
    EXPECT_EQ(s.fixCounts(after(last, 2)), (std::vector<qint64>{2, 30}));
    // The limit of 10 is not reached, yet 7 is still missing: an unsaved record has no row number
    // to page by.
    EXPECT_EQ(s.fixCounts(after(last, 10)), (std::vector<qint64>{2, 30, 4, 5}));
    ASSERT_TRUE(s.context.save().has_value());
    // Once saved, 7 gets a row after the previous last one and shows up behind it.
    EXPECT_EQ(s.fixCounts(after(rows[5]->persistentModelID().rowID, 10)), (std::vector<qint64>{7}));
    // A changed row at or before the cursor stays behind it.
    rows[1]->fixCount = 10;
    EXPECT_EQ(s.fixCounts(after(rows[2]->persistentModelID().rowID, 10)), (std::vector<qint64>{30, 4, 5, 7}));
    FetchDescriptor<TransformationStat> counted;
    counted.afterRow = rows[2]->persistentModelID().rowID;
    // A count honours the cursor too: 30, 4, 5 and 7 make four.
    EXPECT_EQ(s.context.fetchCount(counted).value(), 4);
}

TEST(StorePaging, CountsLimitsAndOffsetsAreAnsweredBySQLiteWithoutReadingTheRows)
{
    Store s;
    for (int i = 0; i < 50; ++i)
        s.add(i);
    ASSERT_TRUE(s.context.save().has_value());
    FetchDescriptor<TransformationStat> earlier;
    earlier.where = {ColumnMatch::less(QStringLiteral("createdAt"), base)};

    // Tracing starts after the save, so the inserts do not appear among the statements.
    test::StatementTrace trace(s.container->database(0).handle());
    EXPECT_EQ(s.context.fetchCount<TransformationStat>().value(), 50);
    EXPECT_EQ(s.context.fetchCount(earlier).value(), 0); // strictly earlier: equal dates stay out
    FetchDescriptor<TransformationStat> page;
    page.fetchLimit = 5;
    page.fetchOffset = 40;
    // Values were added from 0 upwards, so skipping 40 rows makes 40 the first value.
    EXPECT_EQ(s.fixCounts(page), (std::vector<qint64>{40, 41, 42, 43, 44}));
    trace.stop();
    // Three requests give exactly three statements, so no hidden second read took place.
    ASSERT_EQ(trace.statements.size(), 3);
    EXPECT_TRUE(trace.statements[0].startsWith(QStringLiteral("SELECT count(*)")));
    EXPECT_TRUE(trace.statements[1].contains(QStringLiteral("\"createdAt\" < ?")));
    EXPECT_TRUE(trace.statements[2].endsWith(QStringLiteral("LIMIT ? OFFSET ?")));
    // The objects fetched for the page are already let go, and the context keeps no entry for
    // them.
    EXPECT_EQ(s.context.registeredCount(), 0u);
}

TEST(StorePaging, RowsRemovedByNumberGoInTheSameSaveAsTheRowsThatReplaceThem)
{
    Store s;
    auto held = s.add(1);
    s.add(2);
    s.add(3);
    ASSERT_TRUE(s.context.save().has_value());
    std::vector<qint64> read;
    const auto all = s.context.fetch<TransformationStat>().value();
    for (const auto& stat : all)
        read.push_back(stat->persistentModelID().rowID);
    const qint64 survivorRow = read.back();
    // The last row is kept out of the list and becomes the survivor.
    read.pop_back();

    s.context.removeRows(TransformationStat::recordType(), read);
    EXPECT_TRUE(held->isDeleted()); // a held object learns of its deletion
    EXPECT_TRUE(s.context.hasChanges());
    EXPECT_EQ(s.fixCounts(), (std::vector<qint64>{3}));
    EXPECT_EQ(s.context.fetchCount<TransformationStat>().value(), 1);
    s.add(12);

    // A failed save writes nothing and keeps both halves pending.
    const QString refuse = QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON TransformationStat BEGIN SELECT RAISE(ABORT, 'full'); END");
    // The trigger makes the insert of 12 fail, after which the two removals must not reach the
    // file either.
    ASSERT_TRUE(s.container->database(0).exec(refuse).has_value());
    EXPECT_FALSE(s.context.save().has_value());
    EXPECT_TRUE(s.context.hasChanges());
    {
        auto other = s.container->makeContext();
        // A second context reads the stored state: the three original rows are still there.
        EXPECT_EQ(other->fetchCount<TransformationStat>().value(), 3);
    }
    ASSERT_TRUE(s.container->database(0).exec(QStringLiteral("DROP TRIGGER refuse")).has_value());
    ASSERT_TRUE(s.context.save().has_value());
    EXPECT_FALSE(s.context.hasChanges());
    auto other = s.container->makeContext();
    std::vector<qint64> stored;
    const auto after = other->fetch<TransformationStat>().value();
    for (const auto& stat : after)
        stored.push_back(stat->fixCount);
    EXPECT_EQ(stored, (std::vector<qint64>{3, 12}));
    // The survivor keeps its row number, so it was left in place and not written anew.
    EXPECT_EQ(after.front()->persistentModelID().rowID, survivorRow);

    auto db = SqliteDatabase::open(s.config.filePath).value();
    auto entries = SqliteChangeJournal::entries(*db).value();
    ASSERT_GE(entries.size(), 3u);
    int deleted = 0;
    for (const auto& e : entries)
        if (e.kind == StoreChangeSet::Change::Kind::deleted) {
            ++deleted;
            // The journal names the deleted record even though the removal was asked by row number
            // alone.
            EXPECT_FALSE(e.recordID.isEmpty());
        }
    // Two rows were removed, and the refused save left no entries of its own.
    EXPECT_EQ(deleted, 2);
}

TEST(StorePaging, RowsRemovedByNumberComeBackOnRollback)
{
    Store s;
    s.add(1);
    s.add(2);
    ASSERT_TRUE(s.context.save().has_value());
    std::vector<qint64> rows;
    const auto all = s.context.fetch<TransformationStat>().value();
    for (const auto& stat : all)
        rows.push_back(stat->persistentModelID().rowID);
    s.context.removeRows(TransformationStat::recordType(), rows);
    EXPECT_TRUE(s.fixCounts().empty());
    // The removal was still pending, so undoing it needs no write and both rows return in their
    // old order.
    s.context.rollback();
    EXPECT_FALSE(s.context.hasChanges());
    EXPECT_EQ(s.fixCounts(), (std::vector<qint64>{1, 2}));
}
