// What the user types is saved at each key through the journal of the user's writes: the file
// holds the newest values soon after, the context takes them as saved, the window's other saves
// go the same way, and nothing typed waits on the context that asked for it.
#include "StoreFixtures.h"
#include "base/Clock.h"
#include "base/SqliteDatabase.h"
#include "model/SyncEditable.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/RecordWrites.h"
#include "support/Await.h"

namespace tirn {
namespace {

using namespace std::chrono_literals;

class JournaledTypingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        container = test::openStore();
        ASSERT_TRUE(container);
        container->keepUserWrites();
    }

    // The text of the row as another connection reads it from the file.
    QString storedText(const QUuid& id) const
    {
        auto reader = ModelContainer::openReader(container->configurations()).value();
        auto found = reader->mainContext().fetchByID<Transcription>(id);
        return found ? found->text : QStringLiteral("<none>");
    }

    // Every save handed so far is in the file, and the contexts took the reports in.
    bool settled() const
    {
        const bool inTheFile = test::spinUntil([&] { return container->userWrites()->settled(); }, 10s);
        test::spinFor(50ms);
        return inTheFile;
    }

    std::shared_ptr<Transcription> stored(const QString& text)
    {
        auto row = test::dictation(text);
        container->mainContext().insert(row);
        EXPECT_TRUE(container->mainContext().save().has_value());
        EXPECT_TRUE(settled());
        return row;
    }

    std::shared_ptr<ModelContainer> container;
};

TEST_F(JournaledTypingTest, EachKeyReachesTheFileAndTheContextTakesItAsSaved)
{
    ModelContext& context = container->mainContext();
    auto row = stored(QStringLiteral("a"));
    QStringList changes, saves;
    QObject::connect(container.get(), &ModelContainer::didChange, [&](const QStringList& t) { changes << t; });
    QObject::connect(container.get(), &ModelContainer::didSave, [&](const QStringList& t) { saves << t; });

    // Keys typed faster than they are written: the newest text wins, none is lost.
    for (const char* typed : {"ab", "abc", "abcd"}) {
        row->text = QString::fromLatin1(typed);
        ASSERT_TRUE(context.saveTyped(row).has_value());
    }
    EXPECT_FALSE(context.hasChanges()) << "handed to the journal";
    ASSERT_TRUE(settled());
    EXPECT_TRUE(RecordWrites::written(*row));
    EXPECT_EQ(storedText(row->id), QStringLiteral("abcd"));
    EXPECT_FALSE(context.hasChanges());
    EXPECT_FALSE(container->savesHeld());
    // The screens already show what was typed; what reads the files hears of it.
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_TRUE(saves.contains(QStringLiteral("Transcription")));
}

TEST_F(JournaledTypingTest, TheWindowsOtherSavesGoTheSameWayAndNewRowsGoInWhole)
{
    ModelContext& context = container->mainContext();
    auto typedIn = stored(QStringLiteral("tapé"));
    typedIn->text = QStringLiteral("tapé, encore");
    ASSERT_TRUE(context.saveTyped(typedIn).has_value());
    auto other = test::dictation(QStringLiteral("dite pendant la frappe"));
    context.insert(other);
    const auto held = context.save();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(*held, SaveOutcome::held) << "on its way to the file";
    // Shown at once, before the file holds it.
    auto shown = context.fetchByID<Transcription>(other->id);
    EXPECT_EQ(shown, other);
    ASSERT_TRUE(settled());
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(storedText(typedIn->id), QStringLiteral("tapé, encore"));
    EXPECT_EQ(storedText(other->id), QStringLiteral("dite pendant la frappe"));
    EXPECT_FALSE(other->persistentModelID().isTemporary());
    auto all = context.fetch<Transcription>();
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 2u) << "each record once, whether read from the file or from the context";

    // A record the file does not hold yet goes in whole, with what was typed into it since.
    auto fresh = test::dictation(QStringLiteral("neuve"));
    context.insert(fresh);
    ASSERT_TRUE(context.saveTyped(fresh).has_value());
    fresh->text = QStringLiteral("neuve, tapée");
    ASSERT_TRUE(context.saveTyped(fresh).has_value());
    ASSERT_TRUE(settled());
    EXPECT_FALSE(fresh->persistentModelID().isTemporary());
    EXPECT_EQ(storedText(fresh->id), QStringLiteral("neuve, tapée"));
}

TEST_F(JournaledTypingTest, ANoteDeletedElsewhereBeforeItsKeysComesBackWithThem)
{
    // Deleted by another writer (a sync's merge, an import) with the dates of its tombstones:
    // the keys typed after the first deletion outlive it, those typed before the second do not.
    const QString path = test::storePath(QStringLiteral("notes.store"));
    auto notes = test::openNotesStore(path);
    ASSERT_TRUE(notes);
    notes->keepUserWrites();
    const QDateTime now = Clock::now();
    auto kept = std::make_shared<Note>(QStringLiteral("Gardée"), QStringLiteral("avant"), true);
    auto deleted = std::make_shared<Note>(QStringLiteral("Effacée"), QStringLiteral("avant"), false);
    for (const auto& note : {kept, deleted}) {
        note->updatedAt = now.addSecs(-120);
        notes->mainContext().insert(note);
    }
    ASSERT_TRUE(notes->mainContext().save().has_value());
    ASSERT_TRUE(test::spinUntil([&] { return notes->userWrites()->settled(); }, 10s));
    {
        auto other = ModelContainer::openWriter(notes->configurations()).value();
        for (const auto& [note, deletedAt] : {std::pair{kept, now.addSecs(-60)}, std::pair{deleted, now.addSecs(60)}}) {
            auto theirs = other->mainContext().fetchByID<Note>(note->id);
            ASSERT_TRUE(theirs);
            other->mainContext().insert(
                std::make_shared<DeletionTombstone>(note->id, QStringLiteral("note"), deletedAt));
            other->mainContext().remove(theirs);
        }
        ASSERT_TRUE(other->mainContext().save().has_value());
    }
    for (const auto& note : {kept, deleted}) {
        note->content = QStringLiteral("tapée après");
        markEdited(*note);
        ASSERT_TRUE(notes->mainContext().saveTyped(note).has_value());
    }
    ASSERT_TRUE(test::spinUntil([&] { return notes->userWrites()->settled(); }, 10s));
    test::spinFor(50ms);
    auto reader = ModelContainer::openReader(notes->configurations()).value();
    auto back = reader->mainContext().fetchByID<Note>(kept->id);
    ASSERT_TRUE(back) << "an edit after the deletion outlives it";
    EXPECT_EQ(back->title, QStringLiteral("Gardée")) << "whole, as the window had it";
    EXPECT_EQ(back->content, QStringLiteral("tapée après"));
    EXPECT_TRUE(back->isFavorite);
    EXPECT_FALSE(kept->isDeleted());
    EXPECT_FALSE(reader->mainContext().fetchByID<Note>(deleted->id)) << "a deletion after the edit wins";
    EXPECT_TRUE(deleted->isDeleted()) << "the context learns the note is gone";
}

TEST_F(JournaledTypingTest, ARowDeletedElsewhereStaysDeletedAndTheLastKeysOutliveTheContext)
{
    // A dictation has no deletion date to weigh: gone, it stays gone.
    auto gone = stored(QStringLiteral("effacée ailleurs"));
    {
        auto other = ModelContainer::openWriter(container->configurations()).value();
        auto theirs = other->mainContext().fetchByID<Transcription>(gone->id);
        ASSERT_TRUE(theirs);
        other->mainContext().remove(theirs);
        ASSERT_TRUE(other->mainContext().save().has_value());
    }
    gone->text = QStringLiteral("tapée après");
    ASSERT_TRUE(container->mainContext().saveTyped(gone).has_value());
    ASSERT_TRUE(settled());
    EXPECT_EQ(storedText(gone->id), QStringLiteral("<none>"));
    EXPECT_TRUE(gone->isDeleted()) << "the context learns the row is gone";

    // A context that goes while its last keys are on their way leaves them to the journal.
    std::unique_ptr<ModelContext> editing = container->makeContext();
    auto note = editing->fetchByID<Transcription>(stored(QStringLiteral("x"))->id);
    ASSERT_TRUE(note);
    note->text = QStringLiteral("xy");
    ASSERT_TRUE(editing->saveTyped(note).has_value());
    note->text = QStringLiteral("xyz");
    ASSERT_TRUE(editing->saveTyped(note).has_value());
    editing.reset();
    ASSERT_TRUE(settled());
    EXPECT_EQ(storedText(note->id), QStringLiteral("xyz"));
    EXPECT_FALSE(container->savesHeld());
}

} // namespace
} // namespace tirn
