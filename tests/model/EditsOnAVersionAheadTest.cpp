// What the user changes on a version another computer saved goes in over that version, however
// far ahead of this clock that version is dated (a computer five minutes or two days fast, a file
// imported dated next year): an edit of a note, a mode, a prompt preset or a dictionary entry, and
// its deletion, through the journal of the user's writes into a real store file. A version this
// computer saved is weighed by its date like any other: a stale write does not replace a later
// version, whoever wrote it.
#include "StoreFixtures.h"
#include "base/Clock.h"
#include "base/DeviceIdentity.h"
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

#include <atomic>

namespace tirn {
namespace {

using namespace std::chrono_literals;

const QDateTime aheadT0 = QDateTime(QDate(2026, 6, 8), QTime(14, 0), Qt::UTC);
const QString aheadOtherComputer = QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-000000000042");

// The text a user edits in one of the four records, and its deletion's kind.
template <typename T, QString T::*field, DeletionTombstone::Kind deleted>
struct EditedText {
    using Record = T;
    static std::shared_ptr<T> make() { return std::make_shared<T>(); }
    static QString& text(T& record) { return record.*field; }
    static constexpr DeletionTombstone::Kind kind = deleted;
};
using NoteText = EditedText<Note, &Note::content, DeletionTombstone::Kind::note>;
using ModeText = EditedText<TranscriptionMode, &TranscriptionMode::name, DeletionTombstone::Kind::mode>;
using PromptText = EditedText<PromptPreset, &PromptPreset::prompt, DeletionTombstone::Kind::prompt>;
using EntryText = EditedText<DictionaryEntry, &DictionaryEntry::term, DeletionTombstone::Kind::dictionary>;

// How far ahead of this clock the other computer's version is dated.
struct AheadCase {
    const char* label;
    qint64 aheadMs;
};
const AheadCase aheadCases[] = {
    {"a clock five minutes ahead", 5 * 60 * 1000LL},
    {"a clock two days ahead", 2 * 24 * 3600 * 1000LL},
    {"a file imported dated next year", 365 * 24 * 3600 * 1000LL},
    {"a version from the past", -3600 * 1000LL},
};

class EditsOnAVersionAheadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setOverride([this] { return QDateTime::fromMSecsSinceEpoch(nowMs.load(), Qt::UTC); });
        nowMs.store(aheadT0.toMSecsSinceEpoch());
        configurations = {StoreConfiguration{QStringLiteral("synced"), test::storePath(QStringLiteral("ahead.store")),
                                             ModelStore::syncedModels(), std::make_shared<SqliteChangeJournal>()}};
        container = ModelContainer::open(configurations).value();
        container->keepUserWrites();
    }
    void TearDown() override
    {
        container.reset();
        Clock::clearOverride();
    }

    bool settled() const
    {
        return test::spinUntil([&] { return container->userWrites()->settled(); }, 10s);
    }

    // The record `Text` names as the store file holds it, read by another connection: its text,
    // or "<none>".
    template <typename Text>
    std::string stored(const QUuid& id) const
    {
        auto reader = ModelContainer::openReader(configurations).value();
        auto found = reader->mainContext().fetchByID<typename Text::Record>(id);
        return found ? Text::text(*found).toStdString() : std::string("<none>");
    }

    // A version saved by another writer of the file, as a sync's merge or a mirror page saves
    // one: `text`, dated `updatedAt` by `device`.
    template <typename Text>
    QUuid saveElsewhere(const QString& text, const QDateTime& updatedAt, const QString& device,
                        const QUuid& id = QUuid())
    {
        auto writer = ModelContainer::openWriter(configurations).value();
        ModelContext& theirs = writer->mainContext();
        std::shared_ptr<typename Text::Record> record =
            id.isNull() ? nullptr : theirs.fetchByID<typename Text::Record>(id);
        if (!record) {
            record = Text::make();
            theirs.insert(record);
        }
        Text::text(*record) = text;
        record->updatedAt = updatedAt;
        record->lastEditedDeviceID = device;
        EXPECT_TRUE(theirs.save().has_value());
        return record->id;
    }

    // Each case: a version the other computer saved, opened here, then edited here a key at a
    // time, then deleted here.
    template <typename Text>
    void editAndDeleteEach()
    {
        for (const AheadCase& c : aheadCases) {
            SCOPED_TRACE(c.label);
            nowMs.store(aheadT0.toMSecsSinceEpoch());
            const QUuid id =
                saveElsewhere<Text>(QStringLiteral("leur"), aheadT0.addMSecs(c.aheadMs), aheadOtherComputer);
            ModelContext& context = container->mainContext();
            auto shown = context.fetchByID<typename Text::Record>(id);
            ASSERT_TRUE(shown);
            // Typed 27 s after that version reached this computer.
            QString typed = QStringLiteral("leur");
            for (const QChar key : QStringLiteral(" et le mien")) {
                nowMs.fetch_add(2000);
                typed += key;
                Text::text(*shown) = typed;
                markEdited(*shown);
                ASSERT_TRUE(context.saveTyped(shown).has_value());
            }
            ASSERT_TRUE(settled());
            EXPECT_EQ(stored<Text>(id), "leur et le mien") << "every key is in the store";
            EXPECT_EQ(Text::text(*shown).toStdString(), "leur et le mien") << "the window keeps what was typed";
            EXPECT_GT(shown->updatedAt, aheadT0.addMSecs(c.aheadMs));

            DeletionTombstone::record(id, Text::kind, deletionStamp(*shown), context);
            context.remove(shown);
            ASSERT_TRUE(context.save().has_value());
            ASSERT_TRUE(settled());
            EXPECT_EQ(stored<Text>(id), "<none>") << "the deletion removes what it was made on";
        }
    }

    // This computer's later version, saved by another of its writers (the journal of an earlier
    // run, another context), then a write of this computer's made on an earlier version: the
    // store keeps the later version, and the window shows it.
    template <typename Text>
    void aStaleWriteOfThisComputerIsOlder()
    {
        nowMs.store(aheadT0.toMSecsSinceEpoch());
        const QUuid id = saveElsewhere<Text>(QStringLiteral("premier"), aheadT0, DeviceIdentity::deviceID());
        ModelContext& context = container->mainContext();
        auto shown = context.fetchByID<typename Text::Record>(id);
        ASSERT_TRUE(shown);
        saveElsewhere<Text>(QStringLiteral("premier, puis la suite"), aheadT0.addSecs(60), DeviceIdentity::deviceID(),
                            id);
        nowMs.store(aheadT0.addSecs(30).toMSecsSinceEpoch());
        Text::text(*shown) = QStringLiteral("premier!");
        markEdited(*shown);
        ASSERT_TRUE(context.saveTyped(shown).has_value());
        ASSERT_TRUE(settled());
        EXPECT_EQ(stored<Text>(id), "premier, puis la suite");
        EXPECT_TRUE(test::spinUntil([&] { return Text::text(*shown) == QStringLiteral("premier, puis la suite"); }, 5s))
            << Text::text(*shown).toStdString();
    }

    std::atomic<qint64> nowMs{0};
    std::vector<StoreConfiguration> configurations;
    std::shared_ptr<ModelContainer> container;
};

TEST_F(EditsOnAVersionAheadTest, WhatIsTypedIntoANoteDatedAheadGoesIn)
{
    editAndDeleteEach<NoteText>();
}

TEST_F(EditsOnAVersionAheadTest, AnEditOfAModeDatedAheadGoesIn)
{
    editAndDeleteEach<ModeText>();
}

TEST_F(EditsOnAVersionAheadTest, AnEditOfAPromptDatedAheadGoesIn)
{
    editAndDeleteEach<PromptText>();
}

TEST_F(EditsOnAVersionAheadTest, AnEditOfADictionaryEntryDatedAheadGoesIn)
{
    editAndDeleteEach<EntryText>();
}

TEST_F(EditsOnAVersionAheadTest, AStaleWriteOfThisComputerNeverReplacesItsLaterVersion)
{
    {
        SCOPED_TRACE("note");
        aStaleWriteOfThisComputerIsOlder<NoteText>();
    }
    {
        SCOPED_TRACE("mode");
        aStaleWriteOfThisComputerIsOlder<ModeText>();
    }
    {
        SCOPED_TRACE("prompt");
        aStaleWriteOfThisComputerIsOlder<PromptText>();
    }
    {
        SCOPED_TRACE("entry");
        aStaleWriteOfThisComputerIsOlder<EntryText>();
    }
}

} // namespace
} // namespace tirn
