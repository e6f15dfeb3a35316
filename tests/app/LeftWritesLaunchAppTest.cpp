// The real program launched after a run that ended with a long stream of saves still on its way
// into the store (its journal holds 50,000 dictations the store never took, as another program
// held the store meanwhile): the main window comes within two seconds all the same, says that the
// last session's writes are being made, and the store then holds every dictation, once, and the
// window's line goes. A note typed into by an ended run beside those dictations shows at once what
// it typed, and what the user types there then builds on it: no key of either run is lost.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "model/Note.h"
#include "model/Transcription.h"
#include "model/journal/UserWriteFile.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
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

constexpr int leftDictations = 50000;
// Beside a note typed into: enough that the user types into it before they are all written.
constexpr int dictationsBesideANote = 100000;

const QString caughtUpLine = QStringLiteral("STORE écritures des sessions précédentes faites");

// A run saves `count` dictations while another program holds the store (through `lock`, taken
// now unless it holds it already), and ends: they wait in its journal.
void endARunWithDictationsOnTheirWay(int count, OtherProgramStoreLock& lock)
{
    auto opened = ModelStore::openShared();
    ASSERT_TRUE(opened.has_value());
    ModelContainer& container = **opened;
    if (!lock.holding()) {
        ASSERT_TRUE(lock.hold(120s)) << "the sqlite3 shell holds the store's write lock";
    }
    ModelContext& context = container.mainContext();
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-60LL * count);
    for (int i = 0; i < count; ++i) {
        auto dictation = std::make_shared<Transcription>(
            QStringLiteral("Dictée numéro %1 de la session précédente, avec quelques mots de plus.").arg(i), 4.0,
            QStringLiteral("Normal"), QStringLiteral("groq"), QStringLiteral("whisper-large-v3-turbo"), false, false);
        dictation->createdAt = start.addSecs(i * 60LL);
        context.insert(dictation);
        if (i % 5000 == 4999) {
            ASSERT_TRUE(context.save());
        }
    }
    ASSERT_TRUE(context.save());
    const ModelContainer::WritesAtTheEnd end = container.endWrites(std::chrono::steady_clock::now() + 60s);
    ASSERT_EQ(end.lost, 0);
    ASSERT_GT(end.kept, 0) << "kept in the journal for the next open";
    ModelStore::closeShared();
}

// Starts `app` on `display`: its main window, which comes within two seconds.
std::optional<QString> launchedWindow(AppProcess& app, PrivateDisplay& display)
{
    app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
    app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QElapsedTimer clock;
    clock.start();
    app.start();
    const std::optional<QString> window = focusedMainWindow(display);
    const qint64 took = clock.elapsed();
    EXPECT_TRUE(window) << "the main window is on screen; " << qPrintable(app.standardError());
    EXPECT_LT(took, scaled(2s).count()) << "the window came after " << took << " ms";
    return window;
}

// The one note the store file holds (null when there is not exactly one).
std::shared_ptr<Note> theStoredNote()
{
    const std::vector<std::shared_ptr<Note>> notes = storedRecords<Note>();
    return notes.size() == 1 ? notes.front() : nullptr;
}

} // namespace

TEST(LeftWritesLaunchAppTest, TheWindowComesAtOnceAndTheLastRunsWritesAreMadeAfter)
{
    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    OtherProgramStoreLock lock(ModelStore::legacyStorePath());
    endARunWithDictationsOnTheirWay(leftDictations, lock);
    if (HasFatalFailure())
        return;
    lock.release();

    AppProcess app;
    const std::optional<QString> window = launchedWindow(app, display);
    ASSERT_TRUE(window);

    EXPECT_TRUE(app.waitForLogLine(caughtUpLine, 120s));
    EXPECT_EQ(storedRecords<Transcription>().size(), size_t(leftDictations)) << "each dictation, once";
    EXPECT_TRUE(app.sendSignal(SIGTERM));
    ASSERT_TRUE(app.waitForExit(10s));
    EXPECT_EQ(app.exitCode(), 0);
}

// A run types into a note while another program holds the store, and is killed; a run after it
// saves many dictations during the same hold and ends. The launch after the hold finds journals too
// long to write before its window: it shows the note as the killed run left it all the same, the
// user types into it at once, while those journals are still being written, and the store then
// holds every key of both runs, in the order typed.
TEST(LeftWritesLaunchAppTest, KeysTypedAtOnceIntoANoteAnEndedRunTypedIntoKeepEveryKey)
{
    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    storeANote(QStringLiteral("Titre"), QStringLiteral("Texte"));
    if (HasFatalFailure())
        return;
    OtherProgramStoreLock lock(ModelStore::legacyStorePath());
    ASSERT_TRUE(lock.hold(300s)) << "the sqlite3 shell holds the store's write lock";
    {
        AppProcess killed;
        killed.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
        killed.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        killed.start();
        const std::optional<QString> window = focusedMainWindow(display);
        ASSERT_TRUE(window) << "the main window is on screen; " << qPrintable(killed.standardError());
        const ShownNote shown = openAndReadTheNote(display, *window);
        EXPECT_EQ(shown.text.toStdString(), "Texte");
        ASSERT_TRUE(typeIntoTextAndTitle(display, QStringLiteral(" mots1"), QStringLiteral(" t1")));
        ASSERT_TRUE(killed.sendSignal(SIGKILL));
        ASSERT_TRUE(killed.waitForExit(15s));
    }
    endARunWithDictationsOnTheirWay(dictationsBesideANote, lock);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(lock.holding()) << "the runs ended during the hold";
    lock.release();
    ASSERT_GT(UserWriteFile::bytesOfJournals(ModelStore::legacyStorePath()), ModelContainer::leftWritesAtTheOpen)
        << "the journals left are too long to write before the window";
    const qsizetype caughtUpBefore = debugLogLinesContaining(caughtUpLine).size();

    AppProcess app;
    const std::optional<QString> window = launchedWindow(app, display);
    ASSERT_TRUE(window);
    const ShownNote shown = openAndReadTheNote(display, *window);
    EXPECT_EQ(shown.text.toStdString(), "Texte mots1") << "the text the killed run typed is shown at once";
    EXPECT_EQ(shown.title.toStdString(), "Titre t1") << "and so is the title";
    ASSERT_TRUE(typeIntoTextAndTitle(display, QStringLiteral(" mots2"), QStringLiteral(" t2")));
    ASSERT_EQ(debugLogLinesContaining(caughtUpLine).size(), caughtUpBefore)
        << "typed while the ended runs' writes were still being made";

    EXPECT_TRUE(app.waitForLogLine(caughtUpLine, 120s));
    std::shared_ptr<Note> stored;
    EXPECT_TRUE(spinUntil(
        [&] {
            stored = theStoredNote();
            return stored && stored->content == QStringLiteral("Texte mots1 mots2")
                && stored->title == QStringLiteral("Titre t1 t2");
        },
        20s))
        << "the store holds: "
        << qPrintable(stored ? stored->title + QStringLiteral(" / ") + stored->content
                             : QStringLiteral("<no one note>"));
    EXPECT_EQ(storedRecords<Transcription>().size(), size_t(dictationsBesideANote)) << "each dictation, once";
    EXPECT_TRUE(app.sendSignal(SIGTERM));
    ASSERT_TRUE(app.waitForExit(10s));
    EXPECT_EQ(app.exitCode(), 0);
}
