// The real program ended by a signal (logout, shutdown, `kill`, Ctrl+C in its terminal) ends as
// the user's own quit does: words typed in a note just before are in the store afterwards. It
// runs on an X server of the test's own, typed into with xdotool.
#include "AppProcess.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/ModelStore.h"
#include "model/Note.h"
#include "support/Await.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"

#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

const QString startedLine = QStringLiteral("MAC démarrage — terminé");

std::vector<std::shared_ptr<Note>> storedNotes()
{
    auto container = ModelStore::makeLegacyContainer();
    EXPECT_TRUE(container.has_value());
    if (!container)
        return {};
    auto notes = (*container)->mainContext().fetch<Note>();
    EXPECT_TRUE(notes.has_value());
    return notes ? *notes : std::vector<std::shared_ptr<Note>>{};
}

} // namespace

class SignalQuitAppTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalQuitAppTest, WordsTypedInANoteJustBeforeTheSignalAreKept)
{
    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << "Xvfb started";
    AppProcess app;
    app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
    app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.start();
    ASSERT_TRUE(app.waitForLogLine(startedLine)) << qPrintable(app.standardError());

    const std::optional<QString> window =
        display.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--class"), QStringLiteral("tirn")});
    ASSERT_TRUE(window && !window->isEmpty()) << "the main window is on screen";
    const QString windowID = window->split(QLatin1Char('\n')).constFirst();
    ASSERT_TRUE(display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), windowID}));
    spinFor(300ms);
    // A new note, and a click into its text.
    ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}));
    ASSERT_TRUE(spinUntil([] { return storedNotes().size() == 1; }, 10s)) << "the new note is saved at once";
    spinFor(300ms);
    ASSERT_TRUE(
        display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), windowID, QStringLiteral("760"),
                         QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")}));
    spinFor(200ms);
    ASSERT_TRUE(display.xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("mots du soir")}));
    spinFor(150ms);

    ASSERT_TRUE(app.sendSignal(GetParam()));
    ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "an orderly end, not a death by the signal";
    EXPECT_EQ(app.exitCode(), 0) << "the quit ended well within its bound";

    const std::vector<std::shared_ptr<Note>> notes = storedNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front()->content, QStringLiteral("mots du soir"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalQuitAppTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                             case SIGTERM:
                                 return std::string("SIGTERM");
                             case SIGHUP:
                                 return std::string("SIGHUP");
                             default:
                                 return std::string("SIGINT");
                             }
                         });
