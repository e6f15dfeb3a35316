// A mode, a prompt preset and a dictionary entry saved on a computer whose clock is set apart from
// the one the user edits them on, each edited in its own editor of the real program, typed into
// with xdotool: every key stays in the editor and the store, and reaches the other computer after
// a pass. Two computers on one sync folder, one five minutes fast or the other two days behind
// (`faketime`), on the synced store and on the older store; and one computer alone, whose sync
// folder brings another computer's file with a note, a mode, a prompt and an entry dated next
// year. The records are saved by their first computer through its store before its program
// starts, dated by that computer's clock: the editors driven are those of the computer that
// edits them on that version.
#include "AnotherComputersFile.h"
#include "ComputersApart.h"
#include "base/DeviceIdentity.h"
#include "model/DictionaryEntry.h"
#include "model/PromptPreset.h"
#include "model/TranscriptionMode.h"

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

// The three records, as their first computer saved them.
struct SavedRecords {
    std::shared_ptr<TranscriptionMode> mode;
    std::shared_ptr<PromptPreset> prompt;
    std::shared_ptr<DictionaryEntry> entry;
};

SavedRecords recordsSavedOn(const QString& device, const QDateTime& dated)
{
    SavedRecords saved{std::make_shared<TranscriptionMode>(QStringLiteral("Courriel")),
                       std::make_shared<PromptPreset>(QStringLiteral("Résumé"), QStringLiteral("Résume ce texte"), 1),
                       std::make_shared<DictionaryEntry>(QStringLiteral("Tirn"))};
    saved.mode->sortOrder = 5;
    saved.mode->updatedAt = saved.prompt->updatedAt = saved.entry->updatedAt = dated;
    saved.mode->lastEditedDeviceID = saved.prompt->lastEditedDeviceID = saved.entry->lastEditedDeviceID = device;
    return saved;
}

// "mode|prompt|entry" as a store file holds them ("<none>" for one it does not hold).
std::string recordTexts(const QString& storeFile, const SavedRecords& saved)
{
    const auto find = [](const auto& rows, const QUuid& id) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r->id == id; });
        return row == rows.end() ? nullptr : *row;
    };
    const auto mode = find(TwoComputers::recordsOf<TranscriptionMode>(storeFile), saved.mode->id);
    const auto prompt = find(TwoComputers::recordsOf<PromptPreset>(storeFile), saved.prompt->id);
    const auto entry = find(TwoComputers::recordsOf<DictionaryEntry>(storeFile), saved.entry->id);
    const QString none = QStringLiteral("<none>");
    return (QStringList{mode ? mode->name : none, prompt ? prompt->prompt : none, entry ? entry->term : none})
        .join(QLatin1Char('|'))
        .toStdString();
}

bool recordsClick(const PrivateDisplay& display, const QString& window, int x, int y)
{
    const bool clicked =
        display
            .xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                      QString::number(y), QStringLiteral("click"), QStringLiteral("1")})
            .has_value();
    spinFor(scaled(400ms));
    return clicked;
}

bool recordsKeys(const PrivateDisplay& display, const QStringList& names)
{
    const bool pressed = display.xdotool(QStringList{QStringLiteral("key")} + names).has_value();
    spinFor(scaled(200ms));
    return pressed;
}

bool recordsType(const PrivateDisplay& display, const QString& text)
{
    return display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text}).has_value();
}

// Each of the three opened in its editor, `typed` typed at the end of its text: the mode's name,
// the prompt's text, the entry's term. The list's last mode is the one the test stored.
bool typeIntoTheRecords(const PrivateDisplay& display, const QString& window, const QString& typed)
{
    return recordsKeys(display, {QStringLiteral("ctrl+4")}) && recordsClick(display, window, 272, 80)
        && recordsKeys(display, {QStringLiteral("End")}) && recordsClick(display, window, 797, 66)
        && recordsKeys(display, {QStringLiteral("End")})
        && recordsType(display, typed)
        // Prompts
        && recordsClick(display, window, 70, 271) && recordsClick(display, window, 297, 72)
        && recordsClick(display, window, 787, 340) && recordsKeys(display, {QStringLiteral("ctrl+End")})
        && recordsType(display, typed)
        // Dictionnaire
        && recordsClick(display, window, 82, 239) && recordsClick(display, window, 266, 70)
        && recordsClick(display, window, 797, 70) && recordsKeys(display, {QStringLiteral("End")})
        && recordsType(display, typed);
}

std::string editedTexts(const QString& typed)
{
    return (QStringLiteral("Courriel%1|Résume ce texte%1|Tirn%1").arg(typed)).toStdString();
}

} // namespace

class EditsOfRecordsFromAClockApartAppTest : public ::testing::TestWithParam<ClocksApart> {};

TEST_P(EditsOfRecordsFromAClockApartAppTest, EveryKeyTypedOnTheOtherComputersVersionStaysAndTravels)
{
    const ClocksApart& c = GetParam();
    ComputersApart apart(c);
    TwoComputers& computers = apart.computers();
    const SavedRecords saved =
        recordsSavedOn(DeviceIdentity::deviceID(), QDateTime::currentDateTimeUtc().addMSecs(c.firstClockMs));
    {
        auto store = c.form == TwoComputers::Form::syncedStore ? ModelStore::makeCloudContainer()
                                                               : ModelStore::makeLegacyContainer();
        ASSERT_TRUE(store.has_value());
        (*store)->mainContext().insert(saved.mode);
        (*store)->mainContext().insert(saved.prompt);
        (*store)->mainContext().insert(saved.entry);
        ASSERT_TRUE((*store)->mainContext().save().has_value());
    }
    ASSERT_TRUE(apart.start());
    ASSERT_TRUE(apart.carry(true, [&] { return recordTexts(computers.secondFile(), saved) == editedTexts(QString()); }))
        << "the second computer holds " << recordTexts(computers.secondFile(), saved);

    const PrivateDisplay& second = computers.secondDisplay();
    ASSERT_TRUE(typeIntoTheRecords(second, computers.secondWindow(), QStringLiteral(" ici")));
    EXPECT_TRUE(spinUntil(
        [&] { return recordTexts(computers.secondFile(), saved) == editedTexts(QStringLiteral(" ici")); }, 20s))
        << "the second computer holds " << recordTexts(computers.secondFile(), saved);
    // Each editor kept the keys: one more goes after them.
    ASSERT_TRUE(typeIntoTheRecords(second, computers.secondWindow(), QStringLiteral("!")));
    const std::string typed = editedTexts(QStringLiteral(" ici!"));
    EXPECT_TRUE(spinUntil([&] { return recordTexts(computers.secondFile(), saved) == typed; }, 20s))
        << "the second computer holds " << recordTexts(computers.secondFile(), saved);

    EXPECT_TRUE(apart.carry(false, [&] { return recordTexts(computers.firstFile(), saved) == typed; }))
        << "the first computer holds " << recordTexts(computers.firstFile(), saved);
    computers.quit();
    EXPECT_EQ(recordTexts(computers.firstFile(), saved), typed);
    EXPECT_EQ(recordTexts(computers.secondFile(), saved), typed);
}

INSTANTIATE_TEST_SUITE_P(Clocks, EditsOfRecordsFromAClockApartAppTest, ::testing::ValuesIn(clocksApartCases()),
                         [](const ::testing::TestParamInfo<ClocksApart>& info) { return info.param.name; });

TEST(EditsOfRecordsImportedDatedNextYearAppTest, EveryKeyTypedIntoThemStays)
{
    const QDateTime nextYear = QDateTime::currentDateTimeUtc().addDays(365);
    const SavedRecords saved = recordsSavedOn(QStringLiteral("11111111-2222-3333-4444-555555555555"), nextYear);
    Note note(QStringLiteral("Venue d'ailleurs"), QStringLiteral("Texte importé"), false);
    note.updatedAt = nextYear;
    note.lastEditedDeviceID = saved.mode->lastEditedDeviceID;
    BackupPayload theirs;
    theirs.modes.push_back(DataBackup::makeModeDTO(*saved.mode));
    theirs.prompts.push_back(DataBackup::makePromptDTO(*saved.prompt));
    theirs.dictionary.push_back(DataBackup::makeDictionaryDTO(*saved.entry));
    theirs.notes.push_back(DataBackup::makeNoteDTO(note));
    putAnotherComputersFile(std::move(theirs), 0);
    ASSERT_FALSE(HasFatalFailure());
    const auto noteText = [&note] {
        const auto notes = storedRecords<Note>();
        const auto found = std::find_if(notes.begin(), notes.end(), [&](const auto& n) { return n->id == note.id; });
        return found == notes.end() ? std::string("<none>") : (*found)->content.toStdString();
    };

    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    AppProcess app;
    const std::optional<QString> window = startFocused(app, display);
    ASSERT_TRUE(window) << qPrintable(app.standardError());
    const QString store = ModelStore::legacyStorePath();
    ASSERT_TRUE(spinUntil(
        [&] { return recordTexts(store, saved) == editedTexts(QString()) && noteText() == "Texte importé"; }, 60s))
        << "the file from the sync folder is in: " << recordTexts(store, saved) << ", " << noteText();

    ASSERT_TRUE(openTheFirstNote(display, *window));
    ASSERT_TRUE(typeIntoTheNote(display, *window, QStringLiteral(" puis ici")));
    ASSERT_TRUE(typeIntoTheRecords(display, *window, QStringLiteral(" ici")));
    EXPECT_TRUE(spinUntil([&] { return recordTexts(store, saved) == editedTexts(QStringLiteral(" ici")); }, 20s))
        << "the store holds " << recordTexts(store, saved);
    EXPECT_TRUE(spinUntil([&] { return noteText() == "Texte importé puis ici"; }, 20s))
        << "the store holds " << noteText();
    ASSERT_TRUE(typeIntoTheRecords(display, *window, QStringLiteral("!")));
    EXPECT_TRUE(spinUntil([&] { return recordTexts(store, saved) == editedTexts(QStringLiteral(" ici!")); }, 20s))
        << "the store holds " << recordTexts(store, saved);

    ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    ASSERT_TRUE(app.waitForExit(10s));
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(recordTexts(store, saved), editedTexts(QStringLiteral(" ici!")));
    EXPECT_EQ(noteText(), "Texte importé puis ici");
}
