// While another connection writes the store file for long (an import on a worker), the saves
// of the container's contexts do not wait for its lock: they stay pending and are made once
// the hold ends, in the order they were asked.
#include "StoreFixtures.h"
#include "base/SqliteDatabase.h"
#include "support/Await.h"

#include <QTimer>

#include <chrono>

namespace tirn {
namespace {

// A store whose saves are held while another connection holds its write lock.
class StoreHeldSaves : public ::testing::Test {
protected:
    void SetUp() override
    {
        container = test::openStore();
        ASSERT_TRUE(container);
        writer = SqliteDatabase::open(test::storePath()).value();
        ASSERT_TRUE(writer->begin().has_value());
        container->holdSaves();
    }

    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<SqliteDatabase> writer;
};

TEST_F(StoreHeldSaves, SavesAskedWhileHeldWaitForTheEndAndFollowInOrder)
{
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

// At the end of the run the saves held while a worker writes are made as soon as the worker hands
// the store back; a hold that never ends gives up at the time given, its saves not made.
TEST_F(StoreHeldSaves, TheEndOfTheRunMakesTheHeldSavesOnceTheWriterIsDone)
{
    using namespace std::chrono_literals;
    ModelContext& main = container->mainContext();
    main.insert(test::dictation(QStringLiteral("dite pendant l'import")));
    ASSERT_TRUE(main.save().has_value());

    // The worker's page ends a moment later, on the thread's events.
    QTimer::singleShot(200ms, container.get(), [&] {
        ASSERT_TRUE(writer->commit().has_value());
        container->releaseSaves();
    });
    EXPECT_TRUE(container->makeHeldSaves(std::chrono::steady_clock::now() + 10s));
    EXPECT_FALSE(container->savesHeld());
    EXPECT_FALSE(main.hasChanges());
    auto reader = ModelContainer::openReader(container->configurations()).value();
    ASSERT_EQ(reader->mainContext().fetchCount<Transcription>().value(), 1);

    // A hold nobody hands back.
    container->holdSaves();
    main.insert(test::dictation(QStringLiteral("jamais écrite")));
    ASSERT_TRUE(main.save().has_value());
    EXPECT_FALSE(container->makeHeldSaves(std::chrono::steady_clock::now() + 300ms));
    EXPECT_TRUE(main.hasChanges());
    EXPECT_EQ(reader->mainContext().fetchCount<Transcription>().value(), 1);
}

} // namespace
} // namespace tirn
