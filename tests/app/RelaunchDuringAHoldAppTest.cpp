// Runs of the real program that end while another program (the `sqlite3` shell) holds the store's
// write lock, each followed by a launch during the same hold: a quit (SIGTERM), a log-out (the X
// server goes away and the runtime folder with it) and a kill. Each launch shows at once what the
// runs before it typed into the note, in its text and its title, though the store's file does not
// hold it yet; what it types goes on from there; and once the hold ends the note holds every key
// of every run, in the order typed. Three runs in a row, so that the last launch finds what two
// ended runs left, their journals named so that the later one comes first by name (as random
// names are half the time). On X servers of the test's own, typed into with xdotool; what the
// window shows is read through the clipboard, as a user's copy reads it.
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
#include <QElapsedTimer>

#include <csignal>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

enum class RunEnd { quit, logOut, killed };

struct RelaunchCase {
    const char* name;
    RunEnd end;
};

void PrintTo(const RelaunchCase& c, std::ostream* os)
{
    *os << c.name;
}

const RelaunchCase relaunchCases[] = {{"Quit", RunEnd::quit}, {"LogOut", RunEnd::logOut}, {"Kill", RunEnd::killed}};

// The one note the store file holds (null when there is not exactly one).
std::shared_ptr<Note> theStoredNote()
{
    const std::vector<std::shared_ptr<Note>> notes = storedRecords<Note>();
    return notes.size() == 1 ? notes.front() : nullptr;
}

// Renames the journals of the store at `store` so that `later` comes before `earlier` by name,
// companions and all; true when both were there.
bool nameAgainstTheirOrder(const QString& store, const QString& earlier, const QString& later)
{
    const QDir folder(UserWriteFile::folder(store));
    bool renamed = true;
    for (const auto& [from, to] : {std::pair{earlier, QStringLiteral("FFFFFFFF-0000-4000-8000-000000000001")},
                                   std::pair{later, QStringLiteral("00000000-0000-4000-8000-000000000002")}}) {
        const QString name = UserWriteFile::nameOf(from);
        renamed = QFile::rename(folder.filePath(name + QStringLiteral(".journal")),
                                folder.filePath(to + QStringLiteral(".journal")))
            && renamed;
        for (const char* companion : {"-wal", "-shm"}) {
            const QString left = folder.filePath(name + QStringLiteral(".journal") + QLatin1String(companion));
            if (QFile::exists(left))
                renamed =
                    QFile::rename(left, folder.filePath(to + QStringLiteral(".journal") + QLatin1String(companion)))
                    && renamed;
        }
    }
    return renamed;
}

} // namespace

class RelaunchDuringAHoldAppTest : public ::testing::TestWithParam<RelaunchCase> {
protected:
    // One run of the program, on an X server and in a runtime folder of its own, which a log-out
    // takes away.
    struct Run {
        std::unique_ptr<PrivateDisplay> display = std::make_unique<PrivateDisplay>();
        QString runtimeFolder;
        AppProcess app;
        std::optional<QString> window;
        std::chrono::milliseconds took{}; // from the launch to the window on screen
    };

    std::unique_ptr<Run> launch(int number)
    {
        auto run = std::make_unique<Run>();
        EXPECT_TRUE(run->display->isReady()) << qPrintable(run->display->problem());
        if (!run->display->isReady())
            return run;
        run->runtimeFolder = QDir(TestEnvironment::root()).filePath(QStringLiteral("runtime-%1").arg(number));
        QDir().mkpath(run->runtimeFolder);
        QFile::setPermissions(run->runtimeFolder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        run->app.setEnvironmentValue(QStringLiteral("XDG_RUNTIME_DIR"), run->runtimeFolder);
        run->app.setEnvironmentValue(QStringLiteral("DISPLAY"), run->display->name());
        run->app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QElapsedTimer clock;
        clock.start();
        run->app.start();
        run->window = focusedMainWindow(*run->display);
        run->took = std::chrono::milliseconds(clock.elapsed());
        EXPECT_TRUE(run->window) << "the main window is on screen; " << qPrintable(run->app.standardError());
        return run;
    }

    void end(Run& run, RunEnd how)
    {
        switch (how) {
        case RunEnd::quit:
            ASSERT_TRUE(run.app.sendSignal(SIGTERM));
            break;
        case RunEnd::logOut:
            ASSERT_TRUE(run.display->end(SIGTERM)) << "the X server ends";
            QDir(run.runtimeFolder).removeRecursively();
            break;
        case RunEnd::killed:
            ASSERT_TRUE(run.app.sendSignal(SIGKILL));
            break;
        }
        ASSERT_TRUE(run.app.waitForExit(15s)) << "the run ends within its bound";
        if (how != RunEnd::killed) {
            EXPECT_EQ(run.app.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(run.app.exitCode(), 0) << qPrintable(run.app.standardError());
        }
    }
};

TEST_P(RelaunchDuringAHoldAppTest, EachLaunchShowsWhatTheEndedRunsTypedAndTheNoteKeepsEveryKeyInOrder)
{
    const RunEnd how = GetParam().end;
    storeANote(QStringLiteral("Titre"), QStringLiteral("Texte"));
    if (HasFatalFailure())
        return;
    OtherProgramStoreLock lock(ModelStore::legacyStorePath());
    QString text = QStringLiteral("Texte");
    QString title = QStringLiteral("Titre");
    constexpr int runs = 3;
    QString firstJournal;
    for (int number = 1; number <= runs; ++number) {
        SCOPED_TRACE(testing::Message() << "run " << number);
        std::unique_ptr<Run> run = launch(number);
        ASSERT_TRUE(run->window);
        if (number == 1) {
            ASSERT_TRUE(lock.hold(300s)) << "the sqlite3 shell holds the store's write lock";
        } else {
            ASSERT_TRUE(lock.holding()) << "launched during the hold";
            EXPECT_LT(run->took, scaled(2s)) << "the window came after " << run->took.count() << " ms";
            std::printf("launch %d during the hold: the window after %lld ms\n", number,
                        static_cast<long long>(run->took.count()));
        }
        const ShownNote shown = openAndReadTheNote(*run->display, *run->window);
        EXPECT_EQ(shown.text.toStdString(), text.toStdString()) << "the text the runs before typed is shown at once";
        EXPECT_EQ(shown.title.toStdString(), title.toStdString()) << "and so is the title";
        const QString textKeys = QStringLiteral(" mots%1").arg(number);
        const QString titleKeys = QStringLiteral(" t%1").arg(number);
        ASSERT_TRUE(typeIntoTextAndTitle(*run->display, textKeys, titleKeys));
        text += textKeys;
        title += titleKeys;
        ASSERT_TRUE(lock.holding()) << "typed during the hold";
        if (number < runs) {
            end(*run, how);
            if (HasFatalFailure())
                return;
            const QStringList journals = UserWriteFile::journals(ModelStore::legacyStorePath());
            if (number == 1) {
                ASSERT_EQ(journals.size(), 1) << "the run's journal is left";
                firstJournal = journals.front();
            } else {
                ASSERT_EQ(journals.size(), 2) << "both runs' journals are left";
                const QString second = journals.front() == firstJournal ? journals.back() : journals.front();
                ASSERT_TRUE(nameAgainstTheirOrder(ModelStore::legacyStorePath(), firstJournal, second));
            }
            continue;
        }
        const std::shared_ptr<Note> held = theStoredNote();
        ASSERT_TRUE(held);
        EXPECT_EQ(held->content.toStdString(), "Texte") << "the store's file is held all along";
        lock.release();
        ASSERT_FALSE(lock.holding()) << "the hold ends";
        std::shared_ptr<Note> stored;
        EXPECT_TRUE(spinUntil(
            [&] {
                stored = theStoredNote();
                return stored && stored->content == text && stored->title == title;
            },
            20s))
            << "the store holds: "
            << qPrintable(stored ? stored->title + QStringLiteral(" / ") + stored->content
                                 : QStringLiteral("<no one note>"));
        end(*run, RunEnd::quit);
    }
    const std::shared_ptr<Note> atTheEnd = theStoredNote();
    ASSERT_TRUE(atTheEnd);
    EXPECT_EQ(atTheEnd->content.toStdString(), text.toStdString());
    EXPECT_EQ(atTheEnd->title.toStdString(), title.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Ends, RelaunchDuringAHoldAppTest, ::testing::ValuesIn(relaunchCases),
                         [](const ::testing::TestParamInfo<RelaunchCase>& info) { return info.param.name; });
