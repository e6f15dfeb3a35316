// A journal of the user's writes that the previous version of the program left beside its store
// (fixtures/earlier-journal: a note typed into while the sqlite3 shell held the store, then a
// kill; that version's journals name no store and keep long texts whole): the real program
// writes it into the note, at a launch while the store is free as at one during another hold,
// whose window shows it at once; the store's folder restored whole from a copy keeps its journals,
// that one and the one this version's first run made during the hold; and the same journal
// copied into the folder of another store, which this version named, is left alone.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "model/Note.h"
#include "model/journal/UserWriteFile.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/OtherProgramStoreLock.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

const char* const fixtureJournal = "F0364479-DB90-45E9-9DE1-2F0083822116.journal";

// What the previous version's store holds of the note, and what its journal holds.
struct NoteFields {
    QString title;
    QString text;
};
const NoteFields stored{QStringLiteral("Note d'avant"), QStringLiteral("Texte avant la prise")};
const NoteFields journaled{QStringLiteral("Note d'avant (suite)"), QStringLiteral("Texte avant la prise puis pendant")};

QString fixture(const QString& name)
{
    return QDir(TestEnvironment::sourceDir()).filePath(QStringLiteral("tests/app/fixtures/earlier-journal/") + name);
}

// The journal beside the store at `store`, as the previous version left it.
bool placeTheJournal(const QString& store)
{
    const QString folder = UserWriteFile::folder(store);
    return QDir().mkpath(folder)
        && QFile::copy(fixture(QLatin1String(fixtureJournal)), QDir(folder).filePath(QLatin1String(fixtureJournal)))
        && QFile::setPermissions(QDir(folder).filePath(QLatin1String(fixtureJournal)),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The previous version's store, and its journal beside it, where the program keeps its store.
bool placeThePreviousVersionsStore()
{
    const QString store = ModelStore::legacyStorePath();
    QDir().mkpath(QFileInfo(store).absolutePath());
    QProcess gunzip;
    gunzip.setStandardOutputFile(store);
    gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), fixture(QStringLiteral("default.store.gz"))});
    return gunzip.waitForFinished(20000) && gunzip.exitCode() == 0 && QFileInfo(store).size() > 0
        && placeTheJournal(store);
}

std::shared_ptr<Note> theStoredNote()
{
    const std::vector<std::shared_ptr<Note>> notes = storedRecords<Note>();
    return notes.size() == 1 ? notes.front() : nullptr;
}

// Whether the store holds one note, titled `title`, whose text is `text`, within a moment.
bool theStoreHolds(const QString& title, const QString& text, QString& held)
{
    std::shared_ptr<Note> stored;
    const bool holds = spinUntil(
        [&] {
            stored = theStoredNote();
            return stored && stored->title == title && stored->content == text;
        },
        20s);
    held = stored ? stored->title + QStringLiteral(" / ") + stored->content : QStringLiteral("<not one note>");
    return holds;
}

bool theFixtureJournalIsLeft(const QString& store)
{
    return QFileInfo::exists(QDir(UserWriteFile::folder(store)).filePath(QLatin1String(fixtureJournal)));
}

// Copies the folder at `from` to `to`, as a backup or a move to another disk copies it.
bool copyFolder(const QString& from, const QString& to)
{
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}

} // namespace

class EarlierJournalAppTest : public ::testing::Test {
protected:
    PrivateDisplay display;

    void quit(AppProcess& app)
    {
        ASSERT_TRUE(app.sendSignal(SIGTERM));
        ASSERT_TRUE(app.waitForExit(15s));
        EXPECT_EQ(app.exitCode(), 0) << qPrintable(app.standardError());
    }
};

TEST_F(EarlierJournalAppTest, ItsKeysGoIntoTheNoteAtALaunchWhileTheStoreIsFree)
{
    ASSERT_TRUE(placeThePreviousVersionsStore());
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    AppProcess app;
    const std::optional<QString> window = startFocused(app, display);
    ASSERT_TRUE(window) << qPrintable(app.standardError());
    QString held;
    EXPECT_TRUE(theStoreHolds(journaled.title, journaled.text, held)) << "the store holds: " << qPrintable(held);
    const ShownNote shown = openAndReadTheNote(display, *window);
    EXPECT_EQ(shown.text.toStdString(), journaled.text.toStdString());
    EXPECT_EQ(shown.title.toStdString(), journaled.title.toStdString());
    EXPECT_FALSE(theFixtureJournalIsLeft(ModelStore::legacyStorePath())) << "written, it goes";
    quit(app);
}

// This version's first launch over the previous version's store, during a hold: the window shows
// what the journal holds, and the keys typed go on from there. The run is quit during the hold,
// and the whole folder is then put back from a copy (its files are others now): the next launch,
// the store free, takes both journals in.
TEST_F(EarlierJournalAppTest, ALaunchDuringAHoldShowsItAndAFolderPutBackFromACopyKeepsTheJournals)
{
    ASSERT_TRUE(placeThePreviousVersionsStore());
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    const QString keys = QStringLiteral(" et encore");
    const QString titleKeys = QStringLiteral(" bis");
    {
        OtherProgramStoreLock lock(ModelStore::legacyStorePath());
        ASSERT_TRUE(lock.hold(120s));
        AppProcess app;
        const std::optional<QString> window = startFocused(app, display);
        ASSERT_TRUE(window) << qPrintable(app.standardError());
        const ShownNote shown = openAndReadTheNote(display, *window);
        EXPECT_EQ(shown.text.toStdString(), journaled.text.toStdString()) << "shown at once";
        EXPECT_EQ(shown.title.toStdString(), journaled.title.toStdString());
        ASSERT_TRUE(typeIntoTextAndTitle(display, keys, titleKeys));
        ASSERT_TRUE(lock.holding()) << "typed during the hold";
        quit(app);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(lock.holding()) << "quit during the hold";
        EXPECT_EQ(UserWriteFile::journals(ModelStore::legacyStorePath()).size(), 2) << "both journals are kept";
        lock.release();
        ASSERT_FALSE(lock.holding());
    }
    QString held;
    ASSERT_TRUE(theStoreHolds(stored.title, stored.text, held)) << "the store holds: " << qPrintable(held);

    // Put back from a copy: the same place, but other files.
    const QString folder = QFileInfo(ModelStore::legacyStorePath()).absolutePath();
    const QString copy = QDir(TestEnvironment::root()).filePath(QStringLiteral("folder-copy"));
    ASSERT_TRUE(copyFolder(folder, copy));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(copyFolder(copy, folder));

    AppProcess app;
    const std::optional<QString> window = startFocused(app, display);
    ASSERT_TRUE(window) << qPrintable(app.standardError());
    EXPECT_TRUE(theStoreHolds(journaled.title + titleKeys, journaled.text + keys, held))
        << "the store holds: " << qPrintable(held);
    quit(app);
    EXPECT_TRUE(UserWriteFile::journals(ModelStore::legacyStorePath()).isEmpty()) << "both written, and gone";
}

TEST_F(EarlierJournalAppTest, CopiedIntoTheFolderOfAnotherStoreItIsLeftAlone)
{
    storeANote(QStringLiteral("Titre"), QStringLiteral("Texte"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    // A store this version made, and so named.
    ASSERT_TRUE(placeTheJournal(ModelStore::legacyStorePath()));
    AppProcess app;
    ASSERT_TRUE(startFocused(app, display)) << qPrintable(app.standardError());
    QString held;
    EXPECT_TRUE(theStoreHolds(QStringLiteral("Titre"), QStringLiteral("Texte"), held))
        << "nothing of it is in the store (" << qPrintable(held) << ")";
    EXPECT_TRUE(theFixtureJournalIsLeft(ModelStore::legacyStorePath())) << "left in place";
    EXPECT_FALSE(debugLogLinesContaining(QStringLiteral("journal qui ne nomme pas son magasin")).isEmpty())
        << "the log says why";
    quit(app);
}
