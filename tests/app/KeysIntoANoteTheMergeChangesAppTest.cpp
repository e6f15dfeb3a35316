// Keys typed into a note of the real program while the first merge of another computer's
// whole-data file holds the store, when that file deletes the note or brings another version of
// it: the note ends as the later of the typing and the other computer's change, whole, and the
// window goes on typing into the record the store holds.
#include "AnotherComputersFile.h"
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "base/SqliteDatabase.h"
#include "model/Note.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/PrivateDisplay.h"

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

// What the other computer did to the note, dated from the launch.
struct MergeChange {
    const char* name;
    bool deletes;
    qint64 datedSecs;        // from now: the note was last edited here 10 minutes ago
    const char* stored;      // "title|content|starred" once the merge and the keys are in
    const char* afterOneKey; // the same after one more key, or "" when it goes nowhere
};

void PrintTo(const MergeChange& change, std::ostream* os)
{
    *os << change.name;
}

const MergeChange mergeChanges[] = {
    {"OlderDeletion", true, -300, "Texte|Texte A gamma delta|0", "Texte|Texte A gamma delta!|0"},
    {"OlderVersion", false, -300, "Texte|Texte A gamma delta|0", "Texte|Texte A gamma delta!|0"},
    {"NewerVersion", false, 600, "Titre importé|IMPORTÉ|1", ""},
};

std::string theNote()
{
    const auto notes = storedRecords<Note>();
    if (notes.size() != 1)
        return QStringLiteral("<%1 notes>").arg(notes.size()).toStdString();
    const Note& note = *notes.front();
    return (note.title + u'|' + note.content + u'|' + (note.isFavorite ? u'1' : u'0')).toStdString();
}

} // namespace

class KeysIntoANoteTheMergeChangesAppTest : public ::testing::TestWithParam<MergeChange> {};

TEST_P(KeysIntoANoteTheMergeChangesAppTest, TheNoteEndsAsTheLaterChangeWhole)
{
    const MergeChange& change = GetParam();
    QUuid id;
    {
        auto store = ModelStore::makeLegacyContainer();
        ASSERT_TRUE(store.has_value());
        auto note = std::make_shared<Note>(QStringLiteral("Texte"), QStringLiteral("Texte A"), false);
        note->updatedAt = Clock::now().addSecs(-600);
        id = note->id;
        (*store)->mainContext().insert(note);
        ASSERT_TRUE((*store)->mainContext().save().has_value());
    }
    BackupPayload theirs;
    const QDateTime dated = Clock::now().addSecs(change.datedSecs);
    if (change.deletes) {
        theirs.tombstones = std::vector<TombstoneDTO>{{id, QStringLiteral("note"), dated}};
    } else {
        NoteDTO version;
        version.id = id;
        version.title = QStringLiteral("Titre importé");
        version.content = QStringLiteral("IMPORTÉ");
        version.isFavorite = true;
        version.createdAt = Clock::now().addDays(-1);
        version.updatedAt = dated;
        version.lastEditedDeviceID = QStringLiteral("11111111-2222-3333-4444-555555555555");
        theirs.notes.push_back(version);
    }
    putAnotherComputersFile(std::move(theirs));
    if (HasFatalFailure())
        return;
    PrivateDisplay display;
    AppProcess app;
    const std::optional<QString> window = openTheFirstNoteDuringTheMerge(app, display);
    ASSERT_TRUE(window);

    ASSERT_TRUE(typeIntoTheNote(display, *window, QStringLiteral(" gamma delta")));
    EXPECT_TRUE(theStoreIsHeld()) << "typed while the merge holds the store";
    // The merge's commit, then what was typed meanwhile: the note as it ends, and stays.
    const std::string stored = change.stored;
    EXPECT_TRUE(spinUntil([&] { return theNote() == stored; }, 90s)) << "the store holds " << theNote();
    spinFor(3s);
    EXPECT_EQ(theNote(), stored) << "and keeps it";
    std::string last = stored;
    if (*change.afterOneKey) {
        last = change.afterOneKey;
        ASSERT_TRUE(typeIntoTheNote(display, *window, QStringLiteral("!")));
        EXPECT_TRUE(spinUntil([&] { return theNote() == last; }, 20s))
            << "the window types into the record the store holds: " << theNote();
    }
    ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    ASSERT_TRUE(app.waitForExit(10s));
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(theNote(), last);
}

INSTANTIATE_TEST_SUITE_P(Merges, KeysIntoANoteTheMergeChangesAppTest, ::testing::ValuesIn(mergeChanges),
                         [](const ::testing::TestParamInfo<MergeChange>& info) { return info.param.name; });
