// What a screen reader hears of the outcomes the running program shows, each as the user acts
// with real keys: "Copié" after "Copier"; the export's and the import's results, once each, the
// keyboard left on the button the user pressed; the history's search field entered by Tab (its
// focus told before its caret, or Orca says nothing of it the first time); the shortcut
// recorder's "Tape le raccourci…" and the combination it recorded.
#include "BuiltProgramReaderTest.h"
#include "backup/DataBackup.h"
#include "model/store/ModelStore.h"
#include "support/TestEnvironment.h"
#include "ui_x11/UserRecords.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Drives the built program with xdotool keys and checks what its accessibility events say. The
// fixture fills the store with sample records, and each test moves the keyboard to a starting
// point, notes a position in the event log with `now()`, acts, then examines only what came after
// that position. Taking the mark before the key matters: taken later, it could miss a quick
// announcement. The export and import tests chain the same helpers: open the settings, press a
// button and give a path, then check where the keyboard ended up.
const QString kPushButton = QStringLiteral("push button");
// Either role counts as a text field, so the waits test for membership and not for one exact role.
const QStringList kFieldRoles = {QStringLiteral("text"), QStringLiteral("entry")};
const QString kExportButton = QStringLiteral("Exporter mes données (JSON)…");
const QString kImportButton = QStringLiteral("Importer une sauvegarde…");

// A backup of one dictionary entry and one dictation.
QString writeBackup()
{
    BackupPayload document;
    document.app = QStringLiteral("Tirn");
    document.exportedAt = QDateTime::currentDateTimeUtc();
    // One word and one dictation are what the import test's expected message counts ("1 entrée de
    // dictionnaire, 1 transcription"); adding a record here means changing that text too.
    DictionaryDTO word;
    word.id = QUuid::createUuid();
    word.term = QStringLiteral("Quimperlé");
    word.createdAt = document.exportedAt.addDays(-1);
    document.dictionary.push_back(word);
    TranscriptionDTO dictation;
    dictation.id = QUuid::createUuid();
    dictation.text = QStringLiteral("Rendez-vous à Quimperlé jeudi.");
    dictation.createdAt = document.exportedAt.addDays(-1);
    dictation.duration = 2;
    dictation.modeName = QStringLiteral("Normal");
    dictation.transcriptionProvider = QStringLiteral("groq");
    dictation.transcriptionModel = QStringLiteral("whisper-large-v3-turbo");
    document.transcriptions.push_back(dictation);
    const QString path = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("sauvegarde.json"));
    QFile file(path);
    // An empty path tells the caller that the file could not be opened; the import test asserts on
    // it before it touches the program.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // QFile flushes and closes when `file` goes out of scope at the return, so the whole backup is
    // on disk before its path is typed anywhere.
    file.write(DataBackup::encode(document).value());
    return path;
}

class OutcomesUnderAReaderX11Test : public test::BuiltProgramReaderTest {
protected:
    void beforeLaunch() override
    {
        auto store = ModelStore::makeLegacyContainer();
        ASSERT_TRUE(store.has_value());
        ASSERT_TRUE(records.insertInto((*store)->mainContext()));
    }

    // The settings page, from the sidebar's last entry.
    void openSettings()
    {
        ASSERT_TRUE(focusOn({QStringLiteral("list")}, QStringLiteral("Sections")));
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("End")));
    }

    // Presses the button `name` from the keyboard, then types `path` into the file window it
    // opens and takes it with Return.
    void pressThenChoose(const QString& name, const QString& path)
    {
        ASSERT_TRUE(focusOn({kPushButton}, name)) << qPrintable(lastAct);
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("space")));
        // Space only asks for the file window. Typing before its path field has the keyboard would
        // send the path to whatever still holds the focus.
        ASSERT_TRUE(test::spinUntil([&] { return kFieldRoles.contains(focusedNode().role); }, 10s))
            << "the file window's path field never took the keyboard";
        // Selects whatever the field already holds, so that the typed path replaces it instead of
        // being added to it.
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(test::xdotoolType(path));
        ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Return")));
    }

    // The keyboard is back on the button `name` and stays there.
    void expectKeyboardOn(const QString& name)
    {
        EXPECT_TRUE(test::spinUntil([&] { return focusedNode().name == name; }, 5s))
            << "the keyboard is on « " << qPrintable(focusedNode().name) << " »";
        // Reaching the button is not enough: the second check, half a second later, catches a
        // focus that comes back and then moves off again.
        test::spinFor(500ms);
        EXPECT_EQ(focusedNode().name, name);
    }

    test::UserRecords records;
};

} // namespace

TEST_F(OutcomesUnderAReaderX11Test, CopiedIsSaidOnceAfterCopy)
{
    ASSERT_TRUE(focusOn({QStringLiteral("list")}, QStringLiteral("Sections")));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Down")));
    // Through the search field to the list of dictations, whose first one opens.
    for (const char* key : {"Tab", "Tab", "space"}) {
        // Each key waits for the page to settle after the previous one, since nothing is polled
        // between these steps.
        test::spinFor(700ms);
        ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(key)));
    }
    ASSERT_TRUE(focusOn({kPushButton}, QStringLiteral("Copier"))) << "no dictation open: " << qPrintable(lastAct);
    // Marked once the button has the focus, so what is said on reaching "Copier" stays out of the
    // count.
    const qsizetype from = now();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("space")));
    EXPECT_EQ(waitUntilSaid(from, QStringLiteral("Copié")), 1) << qPrintable(events.describe(from));
}

TEST_F(OutcomesUnderAReaderX11Test, TheExportsOutcomeIsSaidOnceAndTheKeyboardStaysOnItsButton)
{
    // A failed ASSERT leaves only the helper it stands in; this wrapper makes it end the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(openSettings());
    const QString path = QDir(test::TestEnvironment::root()).filePath(QStringLiteral("export-lu.json"));
    const qsizetype from = now();
    ASSERT_NO_FATAL_FAILURE(pressThenChoose(kExportButton, path));
    EXPECT_EQ(waitUntilSaid(from, QStringLiteral("Données exportées.")), 1) << qPrintable(events.describe(from));
    // Checked after the announcement, so the message is held to a file that really exists.
    EXPECT_TRUE(QFile::exists(path));
    expectKeyboardOn(kExportButton);
}

TEST_F(OutcomesUnderAReaderX11Test, TheImportsResultIsSaidOnceAndTheKeyboardStaysOnItsButton)
{
    const QString path = writeBackup();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_NO_FATAL_FAILURE(openSettings());
    const qsizetype from = now();
    ASSERT_NO_FATAL_FAILURE(pressThenChoose(kImportButton, path));
    const QString result = QStringLiteral("Importé : 1 entrée de dictionnaire, 1 transcription.");
    EXPECT_EQ(waitUntilSaid(from, result), 1) << qPrintable(events.describe(from));
    expectKeyboardOn(kImportButton);
}

TEST_F(OutcomesUnderAReaderX11Test, TheHistorysSearchFieldEnteredByTabIsToldFocusedBeforeItsCaret)
{
    ASSERT_TRUE(focusOn({QStringLiteral("list")}, QStringLiteral("Sections")));
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Down")));
    // Lets the page chosen with Down finish its own events, which then fall before the mark.
    test::spinFor(1s);
    const qsizetype from = now();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("Tab")));
    ASSERT_TRUE(test::spinUntil([&] { return kFieldRoles.contains(focusedNode().role); }, 10s))
        << "Tab does not enter the search field";
    // The field's accessible name is the key that picks its events out of the log below.
    const QString field = focusedNode().name;
    EXPECT_FALSE(field.trimmed().isEmpty()) << "the search field has no name";
    // Gives late caret events time to arrive before the log is read.
    test::spinFor(500ms);
    // Both are positions in the event log, with -1 for "not seen". Focus at 12 and caret at 14
    // pass; focus at 14 and caret at 12 fail; focus at 12 with no caret event passes.
    qsizetype focused = -1;
    qsizetype firstCaret = -1;
    for (qsizetype i = from; i < now(); ++i) {
        const test::AtspiEvent& e = events.events()[size_t(i)];
        if (e.name != field)
            continue;
        // A `detail1` of 1 means the focus was gained; a loss carries 0. Only the first gain is
        // kept.
        if (focused < 0 && e.type == QLatin1String("object:state-changed:focused") && e.detail1 == 1)
            focused = i;
        if (firstCaret < 0
            && (e.type == QLatin1String("object:text-caret-moved")
                || e.type == QLatin1String("object:text-selection-changed")))
            firstCaret = i;
    }
    // Must come before the comparison: a focus never seen would be -1, which is below any caret
    // position and would pass.
    ASSERT_GE(focused, 0) << qPrintable(events.describe(from));
    EXPECT_TRUE(firstCaret < 0 || focused < firstCaret) << "the field's caret was told before its focus:\n"
                                                        << qPrintable(events.describe(from));
}

TEST_F(OutcomesUnderAReaderX11Test, TheShortcutRecorderSaysItWaitsThenWhatItRecorded)
{
    ASSERT_NO_FATAL_FAILURE(openSettings());
    const QString recorder = QStringLiteral("Raccourci secondaire (appuyer-pour-parler) — Enregistrer un raccourci");
    ASSERT_TRUE(focusOn({kPushButton}, recorder)) << qPrintable(lastAct);
    qsizetype from = now();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("space")));
    EXPECT_EQ(waitUntilSaid(from, QStringLiteral("Tape le raccourci…")), 1) << qPrintable(events.describe(from));
    // A new mark, so the combination is counted apart from the prompt, whose wait also ensures the
    // recorder is listening before the keys are sent.
    from = now();
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("ctrl+alt+k")));
    EXPECT_EQ(waitUntilSaid(from, QStringLiteral("Ctrl+Alt+K")), 1) << qPrintable(events.describe(from));
}

} // namespace tirn
