// The real program launched while another program (the `sqlite3` shell) holds its store's write
// lock: its main window comes at once, the store's records are read meanwhile, the words typed
// into a note then are in the store once the shell lets go; the same for the relaunch after a run
// killed during such a hold, whose journal the store takes once it is free. Each on a store of
// this version and on one an earlier version left, which this version opens for the first time
// (it does not name itself yet, and its schema lacks what this version reads).
// On an X server of the test's own, typed into with xdotool.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "base/SqliteDatabase.h"
#include "model/Note.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/OtherProgramStoreLock.h"
#include "support/PrivateDisplay.h"

#include <QElapsedTimer>

#include <csignal>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

// The content of the one note the store file holds (empty when there is not exactly one).
QString heldStoreNoteContent()
{
    const std::vector<std::shared_ptr<Note>> notes = storedRecords<Note>();
    return notes.size() == 1 ? notes.front()->content : QString();
}

const QString heldAtOpenLine = QStringLiteral("tenu par un autre programme à l'ouverture");

// The store the launch finds.
struct HeldStore {
    const char* name;
    // false: as an earlier version left it, without its name for itself and without the
    // dictations' word and character counts this version keeps (schema 2)
    bool named;
};

void PrintTo(const HeldStore& store, std::ostream* os)
{
    *os << store.name;
}

const HeldStore heldStores[] = {{"ThisVersions", true}, {"AnEarlierVersions", false}};

} // namespace

class LaunchDuringAHoldAppTest : public ::testing::TestWithParam<HeldStore> {
protected:
    PrivateDisplay display;

    // The program's store with one note, named or not as the case says.
    void storeTheNote(const QString& content)
    {
        storeANote(QStringLiteral("Texte"), content);
        if (GetParam().named)
            return;
        auto db = SqliteDatabase::open(ModelStore::legacyStorePath());
        ASSERT_TRUE(db.has_value());
        auto counts = (*db)->query(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql LIKE '%_derived1_%'"));
        ASSERT_TRUE(counts.has_value());
        QStringList earlier;
        for (const auto& index : *counts)
            earlier << QStringLiteral("DROP INDEX %1").arg(SqliteDatabase::quoted(std::get<QString>(index.front())));
        earlier << QStringLiteral("ALTER TABLE Transcription DROP COLUMN \"_derived1_wordCount\"")
                << QStringLiteral("ALTER TABLE Transcription DROP COLUMN \"_derived1_charCount\"")
                << QStringLiteral("DROP TABLE \"_StoreIdentity\"") << QStringLiteral("PRAGMA user_version = 2");
        for (const QString& sql : earlier)
            ASSERT_TRUE((*db)->exec(sql).has_value()) << qPrintable(sql);
    }

    // Starts the program while the store is held; its focused main window, once on screen, and
    // how long that took from the launch.
    std::optional<QString> launchWhileHeld(AppProcess& app, std::chrono::milliseconds& took)
    {
        app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
        app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QElapsedTimer clock;
        clock.start();
        app.start();
        std::optional<QString> window = focusedMainWindow(display);
        took = std::chrono::milliseconds(clock.elapsed());
        return window;
    }
};

TEST_P(LaunchDuringAHoldAppTest, TheWindowComesAtOnceAndWordsTypedThenReachTheStoreAfterTheHold)
{
    storeTheNote(QStringLiteral("Texte A"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    OtherProgramStoreLock lock(ModelStore::legacyStorePath());
    ASSERT_TRUE(lock.hold(25s)) << "the sqlite3 shell holds the store's write lock";
    spinFor(1s);

    AppProcess app;
    std::chrono::milliseconds took{};
    const std::optional<QString> window = launchWhileHeld(app, took);
    ASSERT_TRUE(window) << "the main window is on screen; " << qPrintable(app.standardError());
    EXPECT_LT(took, scaled(2s)) << "the window came after " << took.count() << " ms";
    EXPECT_TRUE(app.waitForLogLine(heldAtOpenLine, 5s)) << "the run knows the store is held";

    ASSERT_TRUE(openTheFirstNote(display, *window));
    const QString keys = QStringLiteral(" et tape pendant la prise");
    ASSERT_TRUE(typeIntoTheNote(display, *window, keys));
    ASSERT_TRUE(clickHistory(display, *window));
    EXPECT_TRUE(lock.holding()) << "the words were typed while the store was held";
    EXPECT_EQ(heldStoreNoteContent(), QStringLiteral("Texte A"));

    ASSERT_TRUE(lock.waitForRelease(40s));
    EXPECT_TRUE(spinUntil([&] { return heldStoreNoteContent() == QStringLiteral("Texte A") + keys; }, 15s))
        << "the store holds: " << qPrintable(heldStoreNoteContent().left(200));
    {
        auto db = SqliteDatabase::open(ModelStore::legacyStorePath());
        ASSERT_TRUE(db.has_value());
        EXPECT_EQ((*db)->userVersion().value_or(0), ModelContainer::schemaVersion) << "prepared once free";
    }
    EXPECT_TRUE(app.sendSignal(0)) << "the run goes on";
    EXPECT_TRUE(app.sendSignal(SIGTERM));
    ASSERT_TRUE(app.waitForExit(10s));
    EXPECT_EQ(app.exitCode(), 0);
}

// A run killed while the store is held leaves its words in its journal; the relaunch during the
// same hold comes at once all the same, and the store takes them once the hold ends.
TEST_P(LaunchDuringAHoldAppTest, TheRelaunchAfterARunKilledDuringTheHoldComesAtOnceAndKeepsItsWords)
{
    storeTheNote(QStringLiteral("Texte B"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    const QString keys = QStringLiteral(" et tape avant la chute");
    OtherProgramStoreLock lock(ModelStore::legacyStorePath());
    // An earlier version's store is held from before the first run, which therefore journals
    // under a name the store has not taken, into a file it has not prepared.
    const bool heldFirst = !GetParam().named;
    if (heldFirst) {
        ASSERT_TRUE(lock.hold(25s));
    }
    {
        AppProcess killed;
        const std::optional<QString> window = startFocused(killed, display);
        ASSERT_TRUE(window) << qPrintable(killed.standardError());
        if (!heldFirst) {
            ASSERT_TRUE(lock.hold(25s));
        }
        ASSERT_TRUE(openTheFirstNote(display, *window));
        ASSERT_TRUE(typeIntoTheNote(display, *window, keys));
        ASSERT_TRUE(clickHistory(display, *window));
        // In the journal's file within a moment.
        spinFor(1s);
        ASSERT_TRUE(killed.sendSignal(SIGKILL));
        ASSERT_TRUE(killed.waitForExit(10s));
    }
    ASSERT_TRUE(lock.holding());

    AppProcess relaunched;
    std::chrono::milliseconds took{};
    const std::optional<QString> window = launchWhileHeld(relaunched, took);
    ASSERT_TRUE(window) << "the main window is on screen; " << qPrintable(relaunched.standardError());
    EXPECT_LT(took, scaled(2s)) << "the window came after " << took.count() << " ms";
    EXPECT_TRUE(lock.holding()) << "it came during the hold";
    EXPECT_EQ(heldStoreNoteContent(), QStringLiteral("Texte B"));

    ASSERT_TRUE(lock.waitForRelease(40s));
    EXPECT_TRUE(spinUntil([&] { return heldStoreNoteContent() == QStringLiteral("Texte B") + keys; }, 15s))
        << "the store holds: " << qPrintable(heldStoreNoteContent().left(200));
    EXPECT_TRUE(relaunched.sendSignal(SIGTERM));
    ASSERT_TRUE(relaunched.waitForExit(10s));
    EXPECT_EQ(relaunched.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, LaunchDuringAHoldAppTest, ::testing::ValuesIn(heldStores),
                         [](const ::testing::TestParamInfo<HeldStore>& info) { return info.param.name; });
