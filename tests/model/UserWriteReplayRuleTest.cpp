// What the user typed while another writer held the store (an import, a sync's merge, a mirror
// page) is weighed, once the store is free, as an edit made at the time it was typed: a
// deletion dated before it does not remove it and one dated after does, a version dated after
// it stays whole and one dated before it is replaced whole, and each save keeps its own time in
// the sync's change journal.
#include "StoreFixtures.h"
#include "base/Clock.h"
#include "base/SqliteDatabase.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/SyncEditable.h"
#include "model/TranscriptionMode.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/ModelStore.h"
#include "model/store/SqliteChangeJournal.h"
#include "support/Await.h"
#include "support/StoreWriteLock.h"

#include <atomic>

namespace tirn {
namespace {

using namespace std::chrono_literals;

const QDateTime replayT0 = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// The note as the file holds it, read by another connection: "title|content|starred", or
// "<none>".
QString replayStoredNote(const std::vector<StoreConfiguration>& configurations, const QUuid& id)
{
    auto reader = ModelContainer::openReader(configurations).value();
    auto found = reader->mainContext().fetchByID<Note>(id);
    if (!found)
        return QStringLiteral("<none>");
    return found->title + u'|' + found->content + u'|' + (found->isFavorite ? u'1' : u'0');
}

class UserWriteReplayRuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setOverride([this] { return QDateTime::fromMSecsSinceEpoch(nowMs.load(), Qt::UTC); });
        setNow(replayT0);
        configurations = test::notesStoreFile(test::storePath(QStringLiteral("notes.store")));
        container = ModelContainer::open(configurations).value();
        container->keepUserWrites();
        QObject::connect(container.get(), &ModelContainer::didChange,
                         [this](const QStringList& types) { screensHeard << types; });
    }
    void TearDown() override
    {
        container.reset();
        Clock::clearOverride();
    }

    void setNow(const QDateTime& at) { nowMs.store(at.toMSecsSinceEpoch()); }

    bool settled() const
    {
        const bool inTheFile = test::spinUntil([&] { return container->userWrites()->settled(); }, 10s);
        test::spinFor(50ms);
        return inTheFile;
    }

    std::shared_ptr<Note> storedNote(const QString& title, const QString& content)
    {
        auto note = std::make_shared<Note>(title, content, false);
        markEdited(*note);
        container->mainContext().insert(note);
        EXPECT_TRUE(container->mainContext().save().has_value());
        EXPECT_TRUE(settled());
        return note;
    }

    void type(const std::shared_ptr<Note>& note, const QString& content, const QDateTime& at)
    {
        setNow(at);
        note->content = content;
        markEdited(*note);
        ASSERT_TRUE(container->mainContext().saveTyped(note).has_value());
    }

    // In the journal's file, not in the store's.
    bool journaled() const
    {
        return test::spinUntil([&] { return container->userWrites()->state().unsafe == 0; }, 10s)
            && container->userWrites()->state().waiting > 0;
    }

    std::atomic<qint64> nowMs{0};
    std::vector<StoreConfiguration> configurations;
    std::shared_ptr<ModelContainer> container;
    QStringList screensHeard;
};

// What another computer's version did to the note, in a pass that held the store while the
// user typed into it at `typedAt`.
struct ReplayCase {
    const char* name;
    enum class Pass { deletes, edits } pass;
    qint64 passDatedSecs; // after the first save
    const char* stored;   // the note as the file ends, or "<none>"
    bool shownDeleted;    // the window's record goes
    const char* shown;    // the window's record, when it stays: "title|content"
};

TEST_F(UserWriteReplayRuleTest, WhatWasTypedDuringAPassIsWeighedAsAnEditMadeWhenItWasTyped)
{
    const qint64 typedAtSecs = 60;
    const ReplayCase cases[] = {
        {"a deletion older than the typing", ReplayCase::Pass::deletes, 30, "Titre|ORIGINAL USER|0", false,
         "Titre|ORIGINAL USER"},
        {"a deletion newer than the typing", ReplayCase::Pass::deletes, 90, "<none>", true, ""},
        {"a version older than the typing", ReplayCase::Pass::edits, 30, "Titre|ORIGINAL USER|0", false,
         "Titre|ORIGINAL USER"},
        {"a version newer than the typing", ReplayCase::Pass::edits, 90, "Titre importé|IMPORTÉ|1", false,
         "Titre importé|IMPORTÉ"},
    };
    for (const ReplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        setNow(replayT0);
        auto note = storedNote(QStringLiteral("Titre"), QStringLiteral("ORIGINAL"));
        screensHeard.clear();

        // The pass: its own connections, one transaction held while the user types.
        auto pass = ModelContainer::openWriter(configurations).value();
        ASSERT_TRUE(pass->database(0).begin().has_value());
        ModelContext& theirs = pass->mainContext();
        auto their = theirs.fetchByID<Note>(note->id);
        ASSERT_TRUE(their);
        const QDateTime passDate = replayT0.addSecs(c.passDatedSecs);
        if (c.pass == ReplayCase::Pass::deletes) {
            theirs.insert(std::make_shared<DeletionTombstone>(note->id, QStringLiteral("note"), passDate));
            theirs.remove(their);
        } else {
            their->title = QStringLiteral("Titre importé");
            their->content = QStringLiteral("IMPORTÉ");
            their->isFavorite = true;
            their->updatedAt = passDate;
            their->lastEditedDeviceID = QStringLiteral("AUTRE-POSTE");
        }
        ASSERT_TRUE(theirs.save().has_value());

        type(note, QStringLiteral("ORIGINAL U"), replayT0.addSecs(typedAtSecs - 1));
        type(note, QStringLiteral("ORIGINAL USER"), replayT0.addSecs(typedAtSecs));
        ASSERT_TRUE(journaled());
        ASSERT_TRUE(pass->database(0).commit().has_value());
        pass.reset();
        ASSERT_TRUE(settled());

        EXPECT_EQ(replayStoredNote(configurations, note->id), QString::fromUtf8(c.stored));
        EXPECT_EQ(note->isDeleted(), c.shownDeleted);
        if (!c.shownDeleted) {
            EXPECT_EQ(note->title + u'|' + note->content, QString::fromUtf8(c.shown));
            auto shown = container->mainContext().fetchByID<Note>(note->id);
            EXPECT_EQ(shown, note) << "the window's record stands for the row the file holds";
            auto reader = ModelContainer::openReader(configurations).value();
            auto row = reader->mainContext().fetchByID<Note>(note->id);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->persistentModelID().rowID, note->persistentModelID().rowID);
        }
        if (std::string(c.stored) != "Titre|ORIGINAL USER|0") {
            EXPECT_TRUE(screensHeard.contains(QStringLiteral("Note"))) << "the window follows the store";
            continue;
        }
        // The next key goes into the record the file holds: its tombstone does not keep it out.
        type(note, QStringLiteral("ORIGINAL USER!"), replayT0.addSecs(typedAtSecs + 5));
        ASSERT_TRUE(settled());
        EXPECT_EQ(replayStoredNote(configurations, note->id), QStringLiteral("Titre|ORIGINAL USER!|0"));
    }
}

TEST_F(UserWriteReplayRuleTest, AnEntryAModeAndAPromptDeletedBeforeTheirEditComeBackWhole)
{
    const std::vector<StoreConfiguration> synced = {
        StoreConfiguration{QStringLiteral("synced"), test::storePath(QStringLiteral("synced.store")),
                           ModelStore::syncedModels(), std::make_shared<SqliteChangeJournal>()}};
    auto store = ModelContainer::open(synced).value();
    store->keepUserWrites();
    ModelContext& context = store->mainContext();
    auto entry = std::make_shared<DictionaryEntry>(QStringLiteral("Tirn"), QStringList{QStringLiteral("tirne")},
                                                   QStringLiteral("TIRN"));
    auto mode = std::make_shared<TranscriptionMode>(QStringLiteral("Courriel"));
    auto prompt = std::make_shared<PromptPreset>(QStringLiteral("Résumé"), QStringLiteral("Résume ce texte."), 3);
    markEdited(*entry);
    markEdited(*mode);
    markEdited(*prompt);
    context.insert(entry);
    context.insert(mode);
    context.insert(prompt);
    ASSERT_TRUE(context.save().has_value());
    ASSERT_TRUE(test::spinUntil([&] { return store->userWrites()->settled(); }, 10s));

    auto pass = ModelContainer::openWriter(synced).value();
    ASSERT_TRUE(pass->database(0).begin().has_value());
    ModelContext& theirs = pass->mainContext();
    const QDateTime deletedAt = replayT0.addSecs(30);
    const std::pair<QUuid, QString> deleted[] = {{entry->id, QStringLiteral("dictionary")},
                                                 {mode->id, QStringLiteral("mode")},
                                                 {prompt->id, QStringLiteral("prompt")}};
    for (const auto& [id, kind] : deleted)
        theirs.insert(std::make_shared<DeletionTombstone>(id, kind, deletedAt));
    theirs.remove(theirs.fetchByID<DictionaryEntry>(entry->id));
    theirs.remove(theirs.fetchByID<TranscriptionMode>(mode->id));
    theirs.remove(theirs.fetchByID<PromptPreset>(prompt->id));
    ASSERT_TRUE(theirs.save().has_value());

    setNow(replayT0.addSecs(60));
    entry->term = QStringLiteral("Tirn!");
    mode->name = QStringLiteral("Courriel pro");
    prompt->name = QStringLiteral("Résumé court");
    markEdited(*entry);
    markEdited(*mode);
    markEdited(*prompt);
    ASSERT_TRUE(context.save().has_value());
    ASSERT_TRUE(test::spinUntil([&] { return store->userWrites()->state().unsafe == 0; }, 10s));
    ASSERT_TRUE(pass->database(0).commit().has_value());
    pass.reset();
    ASSERT_TRUE(test::spinUntil([&] { return store->userWrites()->settled(); }, 10s));

    auto reader = ModelContainer::openReader(synced).value();
    auto entryBack = reader->mainContext().fetchByID<DictionaryEntry>(entry->id);
    auto modeBack = reader->mainContext().fetchByID<TranscriptionMode>(mode->id);
    auto promptBack = reader->mainContext().fetchByID<PromptPreset>(prompt->id);
    ASSERT_TRUE(entryBack && modeBack && promptBack);
    EXPECT_EQ(entryBack->term + u'|' + entryBack->replacement.value_or(QString()), QStringLiteral("Tirn!|TIRN"));
    EXPECT_EQ(modeBack->name, QStringLiteral("Courriel pro"));
    EXPECT_EQ(promptBack->name + u'|' + promptBack->prompt + u'|' + QString::number(promptBack->sortOrder),
              QStringLiteral("Résumé court|Résume ce texte.|3"));
}

TEST_F(UserWriteReplayRuleTest, EachSaveKeepsItsOwnTimeWhileTheStoreIsHeld)
{
    auto first = storedNote(QStringLiteral("Première"), QStringLiteral("a"));
    auto second = storedNote(QStringLiteral("Seconde"), QStringLiteral("b"));
    const QDateTime firstAt = replayT0.addSecs(100);
    const QDateTime secondAt = replayT0.addSecs(110);
    std::shared_ptr<Note> fresh;
    {
        test::StoreWriteLock lock(configurations.front().filePath);
        ASSERT_TRUE(lock.take());
        type(first, QStringLiteral("a tapé"), firstAt);
        type(second, QStringLiteral("b tapé"), secondAt);
        // A note made meanwhile and typed into: stamped with its last key.
        setNow(secondAt.addSecs(2));
        fresh = std::make_shared<Note>(QStringLiteral("Nouvelle"), QString(), false);
        markEdited(*fresh);
        container->mainContext().insert(fresh);
        ASSERT_TRUE(container->mainContext().save().has_value());
        type(fresh, QStringLiteral("c"), secondAt.addSecs(5));
        ASSERT_TRUE(journaled());
        // Long enough for the journal's thread to give up the try it began before the second
        // save and begin one that holds both (it waits 2 s for the lock, then 1 s), so that both
        // go in in one transaction once the lock goes.
        test::spinFor(3500ms);
    }
    ASSERT_TRUE(settled());
    auto reader = ModelContainer::openReader(configurations).value();
    auto entries = SqliteChangeJournal::entries(reader->database(0));
    ASSERT_TRUE(entries.has_value());
    QHash<QString, QDateTime> lastSaved;
    for (const auto& entry : *entries)
        lastSaved.insert(entry.recordID, entry.savedAt);
    const auto upper = [](const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); };
    EXPECT_EQ(lastSaved.value(upper(first->id)), firstAt);
    EXPECT_EQ(lastSaved.value(upper(second->id)), secondAt);
    EXPECT_EQ(lastSaved.value(upper(fresh->id)), secondAt.addSecs(5));
}

} // namespace
} // namespace tirn
