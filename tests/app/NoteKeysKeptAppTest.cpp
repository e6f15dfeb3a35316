// Every key typed into a note of the real program reaches the store, whatever the user does next
// and whatever holds the store meanwhile: keys typed into a note of a megabyte and then, at once,
// a click on another page; keys typed while another program (the `sqlite3` shell) holds the
// store's write lock, then a click on another page; and keys typed into a long note just before
// "Quitter Tirn", whose end runs nothing of the store once it is over. It runs on an X server of
// the test's own, typed into with xdotool.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/OtherProgramStoreLock.h"
#include "support/PrivateDisplay.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

// A note of about a megabyte, in lines.
QString longText(qsizetype size)
{
    QString text;
    for (int line = 0; text.size() < size; ++line)
        text += QStringLiteral("ligne %1 du long texte de la note\n").arg(line);
    return text;
}

// The content of the one note the store file holds (empty when there is not exactly one).
QString storedContent()
{
    const std::vector<std::shared_ptr<Note>> notes = storedRecords<Note>();
    return notes.size() == 1 ? notes.front()->content : QString();
}

// Forty keys, different in each round.
QString fortyKeys(int round)
{
    QString keys;
    for (int i = 0; keys.size() < 40; ++i)
        keys += QChar(u'a' + (round * 7 + i) % 26);
    return keys;
}

} // namespace

class NoteKeysKeptAppTest : public ::testing::Test {
protected:
    PrivateDisplay display;

    // The program started over a store that holds one note, its main window on screen.
    std::optional<QString> launchOver(AppProcess& app, const QString& title, const QString& content)
    {
        storeANote(title, content);
        if (HasFatalFailure() || !display.isReady()) {
            ADD_FAILURE() << qPrintable(display.problem());
            return std::nullopt;
        }
        std::optional<QString> window = startFocused(app, display);
        EXPECT_TRUE(window) << "the main window is on screen; " << qPrintable(app.standardError());
        return window;
    }
};

TEST_F(NoteKeysKeptAppTest, KeysTypedIntoALongNoteAndAtOnceAnotherPageAreAllKept)
{
    const QString text = longText(1'000'000);
    AppProcess app;
    const std::optional<QString> window = launchOver(app, QStringLiteral("Longue"), text);
    ASSERT_TRUE(window);

    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(openTheFirstNote(display, *window));
        // The megabyte is in the editor.
        spinFor(1500ms);
        const QString keys = fortyKeys(round);
        ASSERT_TRUE(typeIntoTheNote(display, *window, keys));
        ASSERT_TRUE(clickHistory(display, *window));
        EXPECT_TRUE(spinUntil([&] { return storedContent().contains(keys); }, 15s))
            << "the forty keys reached the store";
    }
    EXPECT_EQ(storedContent().size(), text.size() + rounds * 40) << "no key was lost";
}

TEST_F(NoteKeysKeptAppTest, KeysTypedWhileAnotherProgramHoldsTheStoreAreKeptOnceItLetsGo)
{
    AppProcess app;
    const std::optional<QString> window = launchOver(app, QStringLiteral("Texte"), QStringLiteral("Texte A"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(openTheFirstNote(display, *window));

    OtherProgramStoreLock lock(ModelStore::legacyStorePath());
    ASSERT_TRUE(lock.hold(8s)) << "the sqlite3 shell holds the store's write lock";
    QString keys = QStringLiteral(".");
    for (int i = 0; keys.size() < 80; ++i)
        keys += QChar(u'f' + i % 20);
    ASSERT_TRUE(typeIntoTheNote(display, *window, keys));
    ASSERT_TRUE(clickHistory(display, *window));
    EXPECT_TRUE(lock.holding()) << "the keys were typed while the lock was held";

    ASSERT_TRUE(lock.waitForRelease());
    EXPECT_TRUE(spinUntil([&] { return storedContent() == QStringLiteral("Texte A") + keys; }, 15s))
        << "the store holds: " << qPrintable(storedContent().left(200));
}

// Keys typed into a long note, then at once "Quitter Tirn": the run ends with every key in the
// store, in order, and its end leaves nothing of the store to run after it.
TEST_F(NoteKeysKeptAppTest, AQuitRightAfterTheKeysKeepsThemAndRunsNoStatementAfterTheEnd)
{
    const QString text = longText(1'000'000);
    storeANote(QStringLiteral("Longue"), text);
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    constexpr int runs = 3;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        AppProcess app;
        const std::optional<QString> window = startFocused(app, display);
        ASSERT_TRUE(window) << "the main window is on screen; " << qPrintable(app.standardError());
        ASSERT_TRUE(openTheFirstNote(display, *window));
        spinFor(1500ms);
        const QString keys = fortyKeys(run);
        ASSERT_TRUE(typeIntoTheNote(display, *window, keys));
        ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
        ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        EXPECT_TRUE(storedContent().contains(keys)) << "the keys are in the store's file";
    }
    EXPECT_EQ(recordsAtTheNextOpen<Note>().front()->content.size(), text.size() + runs * 40);
    // A statement built from what the run's end had freed is refused by SQLite, or worse.
    EXPECT_TRUE(debugLogLinesContaining(QStringLiteral("unrecognized token")).isEmpty());
    EXPECT_TRUE(debugLogLinesContaining(QStringLiteral("STORE échec")).isEmpty())
        << qPrintable(debugLogLinesContaining(QStringLiteral("STORE échec")).join(QLatin1Char('\n')));
    // Each end is over once its last line is written: nothing of the store comes after it.
    const QStringList lines = debugLogLinesContaining(QStringLiteral(""));
    int lastEnd = -1, lastStore = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(QStringLiteral("APP fermeture — terminée")))
            lastEnd = i;
        if (lines[i].contains(QStringLiteral("[FLOW] STORE")))
            lastStore = i;
    }
    EXPECT_GE(lastEnd, 0) << "the end says when it is over";
    EXPECT_LT(lastStore, lastEnd) << qPrintable(lastStore >= 0 ? lines[lastStore] : QString());
}
