// Keys typed into a note of the real program while the first merge of another computer's
// whole-data file (a hundred thousand dictations) holds the store's write lock survive every
// end that may come a moment later: a kill, SIGTERM, SIGHUP, SIGINT and "Quitter Tirn". An
// orderly end says it ended well only when nothing was lost, and says what it made.
#include "AnotherComputersFile.h"
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/EndRequests.h"
#include "support/PrivateDisplay.h"

#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

QString noteContent(const std::vector<std::shared_ptr<Note>>& notes)
{
    return notes.size() == 1 ? notes.front()->content : QStringLiteral("<%1 notes>").arg(notes.size());
}

} // namespace

class KeysDuringALongMergeAppTest : public ::testing::TestWithParam<int> {};

TEST_P(KeysDuringALongMergeAppTest, KeysTypedDuringTheMergeSurviveTheEnd)
{
    storeANote(QStringLiteral("Texte"), QStringLiteral("Texte A"));
    putAnotherComputersFile(BackupPayload());
    if (HasFatalFailure())
        return;
    PrivateDisplay display;
    AppProcess app;
    const std::optional<QString> window = openTheFirstNoteDuringTheMerge(app, display);
    ASSERT_TRUE(window);

    const QString keys = QStringLiteral(" gamma delta");
    ASSERT_TRUE(typeIntoTheNote(display, *window, keys));
    spinFor(300ms);
    EXPECT_TRUE(theStoreIsHeld()) << "the merge still runs when the end is asked";
    if (GetParam() == quitterTirn)
        ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
    else
        ASSERT_TRUE(app.sendSignal(GetParam()));
    ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";

    const QString inTheFile = noteContent(storedRecords<Note>());
    if (GetParam() != SIGKILL) {
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0) << "nothing was lost";
        // What the end says it made is in the store's file.
        if (!debugLogLinesContaining(QStringLiteral("APP fermeture — enregistrements en attente faits")).isEmpty()) {
            EXPECT_EQ(inTheFile, QStringLiteral("Texte A") + keys);
        }
    }
    EXPECT_EQ(noteContent(recordsAtTheNextOpen<Note>()), QStringLiteral("Texte A") + keys)
        << "in the store's file at the end: " << qPrintable(inTheFile);
}

INSTANTIATE_TEST_SUITE_P(Ends, KeysDuringALongMergeAppTest,
                         ::testing::Values(SIGKILL, SIGTERM, SIGHUP, SIGINT, quitterTirn), endRequestName);
