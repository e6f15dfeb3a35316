// The real program asked to end ("Quitter Tirn", or SIGTERM at a logout) while a long pass
// writes the store on a worker and holds the window's saves meanwhile: the pass stops at its next
// page and the words typed in a note are in the store afterwards; a pass that never hands the
// store back does not keep the process past its bound. The pass is the launch's retention purge
// of a long expired history; a connection of this test holds the store's write lock, so that
// the purge's page waits for it as it would for any other writer.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "base/Clock.h"
#include "core/SharedDefaults.h"
#include "model/Note.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/PrivateDisplay.h"
#include "support/StoreWriteLock.h"

#include <QProcess>

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

// Enough pages that the purge still runs once the window is up.
constexpr int expiredDictationCount = 40000;

const QString purgeStartedLine = QStringLiteral("APP rétention dictées: réglage=7 j");
const QString purgeStoppedLine = QStringLiteral("APP rétention dictées: arrêtée par la fermeture");
const QString launchedLine = QStringLiteral("APP lancement terminé");

// Dictations made ten days ago, with a retention of seven days: the next launch empties them.
bool seedExpiredHistory()
{
    auto container = ModelStore::makeLegacyContainer();
    if (!container)
        return false;
    ModelContext& context = (*container)->mainContext();
    const QDateTime tenDaysAgo = Clock::now().addDays(-10);
    for (int i = 0; i < expiredDictationCount; ++i) {
        auto dictation = std::make_shared<Transcription>(QStringLiteral("dictée numéro %1 d'il y a dix jours").arg(i),
                                                         2.0, QStringLiteral("Normal"), QStringLiteral("groq"),
                                                         QStringLiteral("whisper-large-v3"), false);
        dictation->createdAt = tenDaysAgo;
        context.insert(dictation);
        if ((i + 1) % 10000 == 0 && !context.save())
            return false;
    }
    SharedDefaults::setInteger(7, SharedDefaultsKey::dictationRetentionDays);
    return context.save().has_value();
}

bool aNoteSays(const QString& words)
{
    for (const auto& note : storedRecords<Note>())
        if (note->content == words)
            return true;
    return false;
}

enum class QuitBy { sigterm, quitCommand };

} // namespace

class QuitDuringALongPassTest : public ::testing::TestWithParam<QuitBy> {
protected:
    PrivateDisplay display;
    AppProcess app;
    std::optional<QString> window;
    StoreWriteLock lock{ModelStore::legacyStorePath()};

    // The program launched over the expired history, its window up while the purge runs, and
    // the purge's next page kept waiting for this test's lock.
    void launchWhileThePurgeWaits()
    {
        ASSERT_TRUE(seedExpiredHistory());
        ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
        app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
        app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.start();
        ASSERT_TRUE(app.waitForLogLine(purgeStartedLine)) << qPrintable(app.standardError());
        ASSERT_TRUE(app.waitForLogLine(launchedLine));
        window = focusedMainWindow(display);
        ASSERT_TRUE(window) << "the main window is on screen";
        ASSERT_TRUE(lock.take());
        // The page the lock waited for is saved: the purge goes on to its next page, which waits.
        spinFor(scaled(300ms));
    }

    bool askTheEnd()
    {
        if (GetParam() == QuitBy::sigterm)
            return app.sendSignal(SIGTERM);
        return display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}).has_value();
    }
};

TEST_P(QuitDuringALongPassTest, WordsTypedWhileThePassHoldsTheSavesAreKept)
{
    launchWhileThePurgeWaits();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}));
    spinFor(scaled(500ms));
    ASSERT_TRUE(typeIntoTheNote(display, *window, QStringLiteral("mots du soir")));
    spinFor(scaled(150ms));
    EXPECT_FALSE(aNoteSays(QStringLiteral("mots du soir"))) << "the save waits for the purge's page";

    ASSERT_TRUE(askTheEnd());
    // The end has begun while the page still waits; then the store is free again.
    spinFor(scaled(500ms));
    lock.release();
    ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << "the end did not need its bound";

    EXPECT_TRUE(aNoteSays(QStringLiteral("mots du soir")));
    EXPECT_FALSE(debugLogLinesContaining(purgeStoppedLine).isEmpty()) << "the purge stopped at the end";
}

TEST_P(QuitDuringALongPassTest, APassThatNeverHandsTheStoreBackDoesNotHoldTheEndPastItsBound)
{
    launchWhileThePurgeWaits();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(askTheEnd());
    // The page waits for the lock longer than the bound (SQLite gives up after ten seconds).
    ASSERT_TRUE(app.waitForExit(8s)) << "the program ends within its bound";
    lock.release();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "ended by itself, not by the signal";
    EXPECT_EQ(app.exitCode(), GetParam() == QuitBy::sigterm ? 128 + SIGTERM : EXIT_FAILURE);
    if (HasFailure())
        for (const QString& l : debugLogLinesContaining(QStringLiteral("")))
            if (!l.contains(QStringLiteral("purgeContent")))
                fprintf(stderr, "LOG %s\n", qPrintable(l));
}

INSTANTIATE_TEST_SUITE_P(Ends, QuitDuringALongPassTest, ::testing::Values(QuitBy::sigterm, QuitBy::quitCommand),
                         [](const ::testing::TestParamInfo<QuitBy>& info) {
                             return std::string(info.param == QuitBy::sigterm ? "SIGTERM" : "QuitterTirn");
                         });
