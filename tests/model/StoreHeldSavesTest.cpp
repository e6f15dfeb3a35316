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

// A held save says so to its caller, and the screens hear of the change at once: they never
// show, and let the user type over, what it already changed. What reads the files hears of it
// once it is written.
TEST_F(StoreHeldSaves, AHeldSaveSaysSoAndIsAnnouncedAtOnce)
{
    ModelContext& main = container->mainContext();
    QList<QStringList> changes, saves;
    QObject::connect(container.get(), &ModelContainer::didChange, [&](const QStringList& t) { changes << t; });
    QObject::connect(container.get(), &ModelContainer::didSave, [&](const QStringList& t) { saves << t; });
    const QStringList dictations{QStringLiteral("Transcription")};

    auto kept = test::dictation(QStringLiteral("dite pendant l'import"));
    main.insert(kept);
    const auto held = main.save();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(*held, SaveOutcome::held);
    EXPECT_EQ(changes, QList<QStringList>{dictations});
    EXPECT_TRUE(saves.isEmpty());
    // Nothing left to write: nothing to hold, nothing to announce.
    ModelContext other(*container);
    const auto idle = other.save();
    ASSERT_TRUE(idle.has_value());
    EXPECT_EQ(*idle, SaveOutcome::written);
    EXPECT_EQ(changes.size(), 1);

    ASSERT_TRUE(writer->commit().has_value());
    container->releaseSaves();
    EXPECT_EQ(saves, QList<QStringList>{dictations});
    EXPECT_EQ(changes.size(), 2);
    kept->text = QStringLiteral("revue");
    const auto written = main.save();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, SaveOutcome::written);
    EXPECT_EQ(saves.size(), 2);
}

// A caller that tells the user the change is stored waits for the hold to end.
TEST_F(StoreHeldSaves, SaveWrittenWaitsForTheHoldToEnd)
{
    using namespace std::chrono_literals;
    ModelContext& main = container->mainContext();
    main.insert(test::dictation(QStringLiteral("à garder")));
    bool released = false;
    QTimer::singleShot(200ms, container.get(), [&] {
        ASSERT_TRUE(writer->commit().has_value());
        released = true;
        container->releaseSaves();
    });
    const Expected<void, StoreError> saved = test::await(main.saveWritten());
    EXPECT_TRUE(saved.has_value());
    EXPECT_TRUE(released);
    EXPECT_FALSE(main.hasChanges());
    auto reader = ModelContainer::openReader(container->configurations()).value();
    EXPECT_EQ(reader->mainContext().fetchCount<Transcription>().value(), 1);

    // A held save that fails once written fails the wait.
    container->holdSaves();
    main.insert(test::dictation(QStringLiteral("refusée")));
    ASSERT_TRUE(container->database(0).exec(QStringLiteral(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON Transcription BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QTimer::singleShot(100ms, container.get(), [&] { container->releaseSaves(); });
    EXPECT_FALSE(test::await(main.saveWritten()).has_value());
    EXPECT_TRUE(main.hasChanges());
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
