// Keys typed into notes of the real program while the first merge of another computer's
// whole-data file holds the store, when that file deletes the notes or brings other versions of
// them: each note ends as the later of the typing and the other computer's change, whole, and
// the window goes on typing into the record the store holds, also when the version it holds is
// dated later than this computer's clock (another computer's clock ahead, a date to come). Ten
// notes typed into, one after the other, during the one merge of a launch.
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

constexpr int mergedNotes = 10;

// What the other computer did to the notes, dated from the launch.
struct MergeChange {
    const char* name;
    bool deletes;
    qint64 datedSecs;        // from now: the notes were last edited here about 10 minutes ago
    const char* stored;      // "title|content|starred" once the merge and the keys are in (%1: the note)
    const char* afterOneKey; // the same after one more key
};

void PrintTo(const MergeChange& change, std::ostream* os)
{
    *os << change.name;
}

const MergeChange mergeChanges[] = {
    {"OlderDeletion", true, -300, "Texte %1|Texte %1 gamma delta|0", "Texte %1|Texte %1 gamma delta!|0"},
    {"OlderVersion", false, -300, "Texte %1|Texte %1 gamma delta|0", "Texte %1|Texte %1 gamma delta!|0"},
    {"NewerVersion", false, 600, "Titre importé %1|IMPORTÉ %1|1", "Titre importé %1|IMPORTÉ %1!|1"},
    {"VersionDatedNextYear", false, 365 * 24 * 3600, "Titre importé %1|IMPORTÉ %1|1", "Titre importé %1|IMPORTÉ %1!|1"},
};

// Each of the notes `ids` as the store holds it, "title|content|starred" a line.
std::string theNotes(const std::vector<QUuid>& ids)
{
    const auto notes = storedRecords<Note>();
    std::string all;
    for (const QUuid& id : ids) {
        const auto note = std::find_if(notes.begin(), notes.end(), [&](const auto& n) { return n->id == id; });
        all += note == notes.end()
            ? std::string("<none>")
            : ((*note)->title + u'|' + (*note)->content + u'|' + ((*note)->isFavorite ? u'1' : u'0')).toStdString();
        all += '\n';
    }
    return all;
}

// The same as it should be: `shape` for each note, and `lastShape` for the first one.
std::string expectedNotes(const char* shape, const char* lastShape)
{
    std::string all;
    for (int k = 0; k < mergedNotes; ++k)
        all += QString::fromUtf8(k == 0 ? lastShape : shape).arg(k).toStdString() + '\n';
    return all;
}

} // namespace

class KeysIntoANoteTheMergeChangesAppTest : public ::testing::TestWithParam<MergeChange> {};

TEST_P(KeysIntoANoteTheMergeChangesAppTest, TheNoteEndsAsTheLaterChangeWhole)
{
    const MergeChange& change = GetParam();
    std::vector<QUuid> ids;
    BackupPayload theirs;
    theirs.tombstones = std::vector<TombstoneDTO>();
    {
        auto store = ModelStore::makeLegacyContainer();
        ASSERT_TRUE(store.has_value());
        for (int k = 0; k < mergedNotes; ++k) {
            const QString text = QStringLiteral("Texte %1").arg(k);
            auto note = std::make_shared<Note>(text, text, false);
            // Listed by their last change: note k on row 9 - k.
            note->updatedAt = Clock::now().addSecs(-600 + k);
            ids.push_back(note->id);
            (*store)->mainContext().insert(note);
            const QDateTime dated = Clock::now().addSecs(change.datedSecs + k);
            if (change.deletes) {
                theirs.tombstones->push_back({note->id, QStringLiteral("note"), dated});
                continue;
            }
            NoteDTO version;
            version.id = note->id;
            version.title = QStringLiteral("Titre importé %1").arg(k);
            version.content = QStringLiteral("IMPORTÉ %1").arg(k);
            version.isFavorite = true;
            version.createdAt = Clock::now().addDays(-1);
            version.updatedAt = dated;
            version.lastEditedDeviceID = QStringLiteral("11111111-2222-3333-4444-555555555555");
            theirs.notes.push_back(version);
        }
        ASSERT_TRUE((*store)->mainContext().save().has_value());
    }
    putAnotherComputersFile(std::move(theirs), 250000);
    if (HasFatalFailure())
        return;
    PrivateDisplay display;
    AppProcess app;
    const std::optional<QString> window = openTheFirstNoteDuringTheMerge(app, display);
    ASSERT_TRUE(window);

    // Row by row down the list: the notes typed into come first once typed into, or stay where
    // they were; either way row r holds note 9 - r, not typed into yet.
    for (int row = 0; row < mergedNotes; ++row) {
        SCOPED_TRACE(::testing::Message() << "row " << row);
        ASSERT_TRUE(clickTheFirstNote(display, *window));
        for (int down = 0; down < row; ++down)
            ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("Down")}));
        spinFor(scaled(150ms));
        ASSERT_TRUE(typeIntoTheNote(display, *window, QStringLiteral(" gamma delta")));
        ASSERT_TRUE(theStoreIsHeld()) << "typed while the merge holds the store";
    }
    // The merge's commit, then what was typed meanwhile: the notes as they end, and stay.
    const std::string stored = expectedNotes(change.stored, change.stored);
    EXPECT_TRUE(spinUntil([&] { return theNotes(ids) == stored; }, 90s)) << "the store holds\n" << theNotes(ids);
    spinFor(3s);
    EXPECT_EQ(theNotes(ids), stored) << "and keeps it";
    // The editor shows the last note typed into: note 0.
    const std::string last = expectedNotes(change.stored, change.afterOneKey);
    ASSERT_TRUE(typeIntoTheNote(display, *window, QStringLiteral("!")));
    EXPECT_TRUE(spinUntil([&] { return theNotes(ids) == last; }, 20s)) << "the window types into the record the store "
                                                                          "holds:\n"
                                                                       << theNotes(ids);
    ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    ASSERT_TRUE(app.waitForExit(10s));
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(theNotes(ids), last);
}

INSTANTIATE_TEST_SUITE_P(Merges, KeysIntoANoteTheMergeChangesAppTest, ::testing::ValuesIn(mergeChanges),
                         [](const ::testing::TestParamInfo<MergeChange>& info) { return info.param.name; });
