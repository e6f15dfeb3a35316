/*
 * Takes one record through an insert, an update and a delete in three saves, then reads the change
 * journal back from the store file. Two files share one container and the first alone is given a
 * journal, so the same saves show both what is recorded and what is left out. The checks open each
 * file over a separate connection instead of asking the container.
 */
#include "base/AppPaths.h"
#include "base/SqliteDatabase.h"
#include "model/KeyBackup.h"
#include "model/TransformationStat.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/SqliteChangeJournal.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tirn {

namespace {
using Kind = StoreChangeSet::Change::Kind;

// Journal ids are compared as strings, and QUuid writes its hex digits in lower case, hence the
// upper-casing.
QString upper(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

TEST(ChangeJournalTest, RecordsEverySavedChangeOfItsFileWithTheRecordIdentity)
{
    const QString folder = AppPaths::appSupportDir();
    StoreConfiguration synced{QStringLiteral("synced"),
                              QDir(folder).filePath(QStringLiteral("a.store")),
                              {&TransformationStat::recordType()},
                              std::make_shared<SqliteChangeJournal>()};
    StoreConfiguration local{
        QStringLiteral("local"), QDir(folder).filePath(QStringLiteral("b.store")), {&KeyBackup::recordType()}, nullptr};
    auto container = ModelContainer::open({synced, local});
    ASSERT_TRUE(container.has_value());
    ModelContext& context = (*container)->mainContext();

    auto stat = std::make_shared<TransformationStat>(1, 10, QStringLiteral("phone"), QDateTime::currentDateTimeUtc());
    context.insert(stat);
    context.insert(std::make_shared<KeyBackup>());
    ASSERT_TRUE(context.save().has_value());
    // A single changed field, so that the update entry can be checked to name fixCount and no
    // other column.
    stat->fixCount = 2;
    ASSERT_TRUE(context.save().has_value());
    context.remove(stat);
    ASSERT_TRUE(context.save().has_value());

    auto db = SqliteDatabase::open(synced.filePath);
    ASSERT_TRUE(db.has_value());
    auto entries = SqliteChangeJournal::entries(**db);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 3u);
    const Kind kinds[] = {Kind::inserted, Kind::updated, Kind::deleted};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries->at(i).kind, kinds[i]);
        EXPECT_EQ(entries->at(i).recordType, QStringLiteral("TransformationStat"));
        EXPECT_EQ(entries->at(i).recordID, upper(stat->id));
    }
    EXPECT_EQ(entries->at(1).columns, QStringList{QStringLiteral("fixCount")});
    // The delete entry still carries the row number the insert was given, although that row is
    // gone by then.
    EXPECT_EQ(entries->at(0).rowID, entries->at(2).rowID);

    // The pass drops what it handled; later entries stay.
    ASSERT_TRUE(SqliteChangeJournal::discardThrough(**db, entries->at(1).sequence).has_value());
    // The bound is inclusive: passing the second entry's sequence drops the insert and the update,
    // which leaves 3 - 2 = 1 entry.
    auto rest = SqliteChangeJournal::entries(**db);
    ASSERT_EQ(rest->size(), 1u);
    EXPECT_EQ(rest->at(0).kind, Kind::deleted);

    // The file without a journal has no journal table.
    auto other = SqliteDatabase::open(local.filePath);
    auto tables = (*other)->query(QStringLiteral("SELECT name FROM sqlite_master WHERE name = ?"),
                                  {SqliteChangeJournal::tableName()});
    ASSERT_TRUE(tables.has_value());
    EXPECT_TRUE(tables->empty());
}

} // namespace tirn
