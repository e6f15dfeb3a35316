// The real program killed outright (SIGKILL, a crash, the power gone) a moment after keys were
// typed into a note: every key is in the store, since each one is saved as it is typed. It runs
// on an X server of the test's own, typed into with xdotool.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "model/Note.h"
#include "support/Await.h"
#include "support/PrivateDisplay.h"

#include <csignal>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

TEST(KilledWhileTyping, TheKeysTypedJustBeforeAreInTheStore)
{
    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    AppProcess app;
    app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
    app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.start();
    ASSERT_TRUE(app.waitForLogLine(QStringLiteral("MAC démarrage — terminé"))) << qPrintable(app.standardError());
    const std::optional<QString> window = focusedMainWindow(display);
    ASSERT_TRUE(window) << "the main window is on screen";
    ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}));
    ASSERT_TRUE(spinUntil([] { return storedRecords<Note>().size() == 1; }, 10s)) << "the new note is saved at once";
    spinFor(300ms);

    // Fourteen keys, then the program is killed 150 ms after the last one.
    const QString keys = QStringLiteral("quatorzetouch");
    ASSERT_EQ(keys.size() + 1, 14);
    ASSERT_TRUE(typeIntoTheNote(display, *window, keys + QLatin1Char('e')));
    spinFor(150ms);
    ASSERT_TRUE(app.sendSignal(SIGKILL));
    ASSERT_TRUE(app.waitForExit(10s));

    const std::vector<std::shared_ptr<Note>> notes = storedRecords<Note>();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front()->content, keys + QLatin1Char('e'));
}
