// While another connection writes the store file for long (an import on a worker), the saves
// of the container's contexts do not wait for its lock: they stay pending and are made once
// the hold ends, in the order they were asked.
#include "StoreFixtures.h"
#include "base/SqliteDatabase.h"

namespace tirn {
namespace {

TEST(StoreHeldSaves, SavesAskedWhileHeldWaitForTheEndAndFollowInOrder)
{
    auto container = test::openStore();
    ASSERT_TRUE(container);
    auto writer = SqliteDatabase::open(test::storePath()).value();
    ASSERT_TRUE(writer->begin().has_value());
    container->holdSaves();

    ModelContext& main = container->mainContext();
    ModelContext other(*container);
    auto first = test::dictation(QStringLiteral("première"));
    main.insert(first);
    // Without the hold this save would wait for the other connection's lock, then fail.
    EXPECT_TRUE(main.save().has_value());
    auto second = test::dictation(QStringLiteral("deuxième"));
    other.insert(second);
    EXPECT_TRUE(other.save().has_value());
    first->text = QStringLiteral("première, revue");
    EXPECT_TRUE(main.save().has_value());
    EXPECT_TRUE(main.hasChanges());
    EXPECT_EQ(main.fetchCount<Transcription>().value(), 1);

    ASSERT_TRUE(writer->commit().has_value());
    container->releaseSaves();
    EXPECT_FALSE(main.hasChanges());
    EXPECT_FALSE(other.hasChanges());
    auto reader = ModelContainer::openReader(container->configurations()).value();
    const auto stored = reader->mainContext().fetch<Transcription>().value();
    ASSERT_EQ(stored.size(), size_t(2));
    EXPECT_EQ(stored[0]->text, QStringLiteral("première, revue"));
    EXPECT_EQ(stored[1]->text, QStringLiteral("deuxième"));

    // Once released, a save is made at once again.
    first->text = QStringLiteral("première, encore");
    EXPECT_TRUE(main.save().has_value());
    EXPECT_FALSE(main.hasChanges());
}

} // namespace
} // namespace tirn
