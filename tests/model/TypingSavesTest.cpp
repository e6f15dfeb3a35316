// What the user types is saved at each key on a worker: the file holds the newest values soon
// after, the context takes them as saved, and the window's own saves meanwhile wait in the
// container rather than for the worker's lock.
#include "model/TypingSaves.h"

#include "StoreFixtures.h"
#include "base/SqliteDatabase.h"
#include "support/Await.h"

namespace tirn {
namespace {

using namespace std::chrono_literals;

class TypingSavesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        container = test::openStore();
        ASSERT_TRUE(container);
    }

    // The text of the row as another connection reads it from the file.
    QString storedText(const QUuid& id) const
    {
        auto reader = ModelContainer::openReader(container->configurations()).value();
        auto found = reader->mainContext().fetchByID<Transcription>(id);
        return found ? found->text : QStringLiteral("<none>");
    }

    std::shared_ptr<Transcription> stored(const QString& text)
    {
        auto row = test::dictation(text);
        container->mainContext().insert(row);
        EXPECT_TRUE(container->mainContext().save().has_value());
        return row;
    }

    std::shared_ptr<ModelContainer> container;
};

TEST_F(TypingSavesTest, EachKeyReachesTheFileAndTheContextTakesItAsSaved)
{
    ModelContext& context = container->mainContext();
    auto row = stored(QStringLiteral("a"));
    QStringList changes, saves;
    QObject::connect(container.get(), &ModelContainer::didChange, [&](const QStringList& t) { changes << t; });
    QObject::connect(container.get(), &ModelContainer::didSave, [&](const QStringList& t) { saves << t; });

    // Keys typed faster than they are written: the newest text wins, none is lost.
    for (const char* typed : {"ab", "abc", "abcd"}) {
        row->text = QString::fromLatin1(typed);
        context.typingSaves().save(row);
    }
    EXPECT_TRUE(context.typingSaves().pending(*row));
    ASSERT_TRUE(test::spinUntil([&] { return context.typingSaves().idle(); }, 5s));
    EXPECT_EQ(storedText(row->id), QStringLiteral("abcd"));
    EXPECT_FALSE(context.hasChanges());
    EXPECT_FALSE(container->savesHeld());
    // The screens already show what was typed; what reads the files hears of it.
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_FALSE(saves.isEmpty());
    EXPECT_TRUE(saves.contains(QStringLiteral("Transcription")));
}

TEST_F(TypingSavesTest, TheWindowsSavesWaitForTheWriteAndTheNewRowsGoThroughTheContext)
{
    ModelContext& context = container->mainContext();
    auto typedIn = stored(QStringLiteral("tapé"));
    typedIn->text = QStringLiteral("tapé, encore");
    context.typingSaves().save(typedIn);
    // A save of the window while the write runs is held, and made once it has ended.
    ASSERT_TRUE(container->savesHeld());
    auto other = test::dictation(QStringLiteral("dite pendant la frappe"));
    context.insert(other);
    const auto held = context.save();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(*held, SaveOutcome::held);
    ASSERT_TRUE(test::spinUntil([&] { return context.typingSaves().idle() && !context.hasChanges(); }, 5s));
    EXPECT_EQ(storedText(typedIn->id), QStringLiteral("tapé, encore"));
    EXPECT_EQ(storedText(other->id), QStringLiteral("dite pendant la frappe"));

    // A record the file does not hold yet is inserted by the context's save.
    auto fresh = test::dictation(QStringLiteral("neuve"));
    context.insert(fresh);
    context.typingSaves().save(fresh);
    EXPECT_FALSE(fresh->persistentModelID().isTemporary());
    EXPECT_EQ(storedText(fresh->id), QStringLiteral("neuve"));
}

TEST_F(TypingSavesTest, ARowDeletedElsewhereStaysDeletedAndTheLastKeysOutliveTheContext)
{
    auto gone = stored(QStringLiteral("effacée ailleurs"));
    auto other = container->makeContext();
    auto theirs = other->fetchByID<Transcription>(gone->id);
    ASSERT_TRUE(theirs);
    other->remove(theirs);
    ASSERT_TRUE(other->save().has_value());
    gone->text = QStringLiteral("tapée après");
    container->mainContext().typingSaves().save(gone);
    ASSERT_TRUE(test::spinUntil([&] { return container->mainContext().typingSaves().idle(); }, 5s));
    EXPECT_EQ(storedText(gone->id), QStringLiteral("<none>"));

    // A context that goes while its last key is written leaves that key in the file.
    std::unique_ptr<ModelContext> editing = container->makeContext();
    auto note = editing->fetchByID<Transcription>(stored(QStringLiteral("x"))->id);
    ASSERT_TRUE(note);
    note->text = QStringLiteral("xy");
    editing->typingSaves().save(note);
    note->text = QStringLiteral("xyz");
    editing->typingSaves().save(note);
    editing.reset();
    EXPECT_EQ(storedText(note->id), QStringLiteral("xyz"));
    EXPECT_FALSE(container->savesHeld());
}

} // namespace
} // namespace tirn
