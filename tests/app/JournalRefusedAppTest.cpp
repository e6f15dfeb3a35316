// Keys typed into a note of the real program while the disk refuses the journal of the user's
// writes (the "-writes" folder beside the store on a small disk of the test's own, full): the
// desktop is told at once, once, which folder refuses it and why; a SIGTERM ends the run within
// its bound, with every key in the store and a clean exit when the store was free, and, when
// another program held the store throughout, saying on the terminal what was lost and ending
// with a failure. With no notification service at all, the main window says it below the note's
// editor for as long as it lasts, and a screen reader hears it once.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "ProgramUnderAReader.h"
#include "StoredRecords.h"
#include "base/AppPaths.h"
#include "model/Note.h"
#include "model/journal/UserWriteFile.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/FakeNotificationService.h"
#include "support/OtherProgramStoreLock.h"
#include "support/PrivateDisplay.h"
#include "support/SmallDisk.h"

#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

// Fills the disk under `folder` to its last byte.
bool fillTheDisk(const QString& folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray page(4096, 'x');
    while (filler.write(page) == page.size() && filler.flush()) {}
    return true;
}

int journalRefusalsShown(const FakeNotificationService& service)
{
    int shown = 0;
    for (const ReceivedNotification& n : service.received)
        shown += n.summary == QStringLiteral("Saisie non enregistrée") ? 1 : 0;
    return shown;
}

QString theOneNotesContent()
{
    const std::vector<std::shared_ptr<Note>> notes = storedRecords<Note>();
    return notes.size() == 1 ? notes.front()->content : QString();
}

struct RefusedJournalCase {
    const char* name;
    bool storeHeld;
    // The whole data folder on the small disk, filled once the note is open, rather than the
    // journal's folder alone, full from the start.
    bool dataFolder;
};

} // namespace

class JournalRefusedAppTest : public ::testing::TestWithParam<RefusedJournalCase> {};

TEST_P(JournalRefusedAppTest, IsSaidAtOnceAndTheEndSaysWhatWasLostWithinItsBound)
{
    const RefusedJournalCase& scenario = GetParam();
    const QString writes = UserWriteFile::folder(ModelStore::legacyStorePath());
    const QString diskFolder = scenario.dataFolder ? AppPaths::appSupportDir() : writes;
    SmallDisk disk(diskFolder, scenario.dataFolder ? 8192 : 64);
    if (!disk.isReady())
        GTEST_SKIP() << qPrintable(disk.problem());
    storeANote(QStringLiteral("Texte"), QStringLiteral("Texte A"));
    if (HasFatalFailure())
        return;
    if (!scenario.dataFolder) {
        ASSERT_TRUE(fillTheDisk(writes));
    }

    FakeNotificationService service;
    ASSERT_TRUE(service.isReady());
    ASSERT_TRUE(service.startService());
    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    AppProcess app;
    app.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), service.address());
    const std::optional<QString> window = startFocused(app, display);
    ASSERT_TRUE(window) << "the main window is on screen; " << qPrintable(app.standardError());
    ASSERT_TRUE(openTheFirstNote(display, *window));
    // The start-up's passes are over, and the note is in the editor.
    spinFor(1500ms);

    OtherProgramStoreLock lock(ModelStore::legacyStorePath());
    if (scenario.storeHeld) {
        ASSERT_TRUE(lock.hold(120s)) << "the sqlite3 shell holds the store's write lock";
    }
    if (scenario.dataFolder) {
        ASSERT_TRUE(fillTheDisk(diskFolder));
    }
    const QString keys = QStringLiteral(" et la suite");
    ASSERT_TRUE(typeIntoTheNote(display, *window, keys));
    ASSERT_TRUE(spinUntil([&] { return journalRefusalsShown(service) > 0; }, 5s)) << "the desktop is told at once";
    const ReceivedNotification told = service.received.constLast();
    EXPECT_TRUE(told.body.contains(writes)) << qPrintable(told.body);
    EXPECT_TRUE(told.body.contains(QStringLiteral("disque plein"))) << qPrintable(told.body);
    // Beyond a double click's reach of the first click.
    spinFor(1000ms);
    ASSERT_TRUE(typeIntoTheNote(display, *window, QStringLiteral(", encore")));
    spinFor(1500ms);
    EXPECT_EQ(journalRefusalsShown(service), 1) << "said once";

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(app.sendSignal(SIGTERM));
    ASSERT_TRUE(app.waitForExit(10s));
    const qint64 ended = clock.elapsed();
    const QString terminal = app.standardError();
    if (scenario.dataFolder) {
        // The store may have had room for the keys in its log already: the end fails only when
        // it lost some, and then says so.
        QFile::remove(diskFolder + QStringLiteral("/filler"));
        EXPECT_LE(ended, 5500) << "within the end's bound";
        const bool kept = theOneNotesContent() == QStringLiteral("Texte A") + keys + QStringLiteral(", encore");
        EXPECT_EQ(app.exitCode() == 0, kept) << qPrintable(terminal);
        if (!kept) {
            EXPECT_TRUE(terminal.contains(QStringLiteral("n'ont pu"))) << qPrintable(terminal);
        }
        std::fprintf(stderr, "the store %s the keys\n", kept ? "took" : "lost");
    } else if (scenario.storeHeld) {
        EXPECT_TRUE(lock.holding()) << "held throughout";
        EXPECT_LE(ended, 5500) << "within the end's bound";
        EXPECT_NE(app.exitCode(), 0) << "the run lost keys";
        EXPECT_TRUE(terminal.contains(QStringLiteral("perdu")) || terminal.contains(QStringLiteral("n'ont pu")))
            << qPrintable(terminal);
    } else {
        EXPECT_LT(ended, 3000) << "nothing waits for the refusing disk";
        EXPECT_EQ(app.exitCode(), 0) << qPrintable(terminal);
        EXPECT_EQ(theOneNotesContent(), QStringLiteral("Texte A") + keys + QStringLiteral(", encore"));
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, JournalRefusedAppTest,
                         ::testing::Values(RefusedJournalCase{"free", false, false},
                                           RefusedJournalCase{"held", true, false},
                                           RefusedJournalCase{"dataFolderFull", false, true}),
                         [](const ::testing::TestParamInfo<RefusedJournalCase>& info) {
                             return std::string(info.param.name);
                         });

namespace {

const QString refusedLineStart = QStringLiteral("Ce que tu tapes ne peut pas être mis à l'abri : le dossier ");

} // namespace

TEST(JournalRefusedWindowApp, WithNoNotificationServiceTheWindowSaysItForAsLongAsItLastsAndAReaderHearsItOnce)
{
    const QString writes = UserWriteFile::folder(ModelStore::legacyStorePath());
    // Room enough, once emptied, for the journal to grow again.
    SmallDisk disk(writes, 1024);
    if (!disk.isReady())
        GTEST_SKIP() << qPrintable(disk.problem());
    storeANote(QStringLiteral("Texte"), QStringLiteral("Texte A"));
    if (HasFatalFailure())
        return;

    // A session bus of the test's own, on which no notification service ever comes.
    FakeNotificationService session;
    ASSERT_TRUE(session.isReady());
    ProgramUnderAReader program;
    ASSERT_TRUE(program.start(session)) << qPrintable(program.problem);
    const QString window = *program.window;
    ASSERT_TRUE(openTheFirstNote(program.display, window));
    spinFor(1500ms);
    const QString label = QStringLiteral("label");
    EXPECT_TRUE(program.shownNames(label, refusedLineStart).isEmpty()) << "nothing refused yet";
    ASSERT_TRUE(program.problem.isEmpty()) << qPrintable(program.problem);
    ASSERT_TRUE(fillTheDisk(writes));

    const QString keys = QStringLiteral(" et la suite");
    ASSERT_TRUE(typeIntoTheNote(program.display, window, keys));
    QStringList shown;
    ASSERT_TRUE(spinUntil(
        [&] {
            shown = program.shownNames(label, refusedLineStart);
            return !shown.isEmpty();
        },
        10s))
        << "the window says it; " << qPrintable(program.problem);
    ASSERT_EQ(shown.size(), 1);
    const QString line = shown.constFirst();
    EXPECT_TRUE(line.contains(writes)) << qPrintable(line);
    EXPECT_TRUE(line.contains(QStringLiteral("(disque plein)"))) << qPrintable(line);
    EXPECT_FALSE(line.contains(QStringLiteral("vous"))) << qPrintable(line);
    EXPECT_TRUE(program.reader.waitForNotification(line, 5s)) << qPrintable(program.reader.describe());

    // Beyond a double click's reach of the first click.
    spinFor(1000ms);
    ASSERT_TRUE(typeIntoTheNote(program.display, window, QStringLiteral(", encore")));
    spinFor(1500ms);
    EXPECT_EQ(program.shownNames(label, refusedLineStart), shown) << "as long as it lasts";
    EXPECT_EQ(program.reader.notifications().filter(refusedLineStart).size(), 1)
        << qPrintable(program.reader.describe());

    // The disk takes the journal again at the next key: the line goes.
    ASSERT_TRUE(QFile::remove(writes + QStringLiteral("/filler")));
    spinFor(1000ms);
    ASSERT_TRUE(typeIntoTheNote(program.display, window, QStringLiteral(" fin")));
    EXPECT_TRUE(spinUntil([&] { return program.shownNames(label, refusedLineStart).isEmpty(); }, 10s))
        << qPrintable(program.problem);
    EXPECT_EQ(program.reader.notifications().filter(refusedLineStart).size(), 1)
        << qPrintable(program.reader.describe());

    ASSERT_TRUE(program.app.sendSignal(SIGTERM));
    ASSERT_TRUE(program.app.waitForExit(10s));
    EXPECT_EQ(program.app.exitCode(), 0) << qPrintable(program.app.standardError());
    EXPECT_EQ(theOneNotesContent(), QStringLiteral("Texte A") + keys + QStringLiteral(", encore fin"));
}
