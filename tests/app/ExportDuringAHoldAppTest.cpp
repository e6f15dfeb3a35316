// The user's export of their data asked in the real program while another program (the sqlite3
// shell) holds the store and keys typed into a note wait in the journal ("Export en attente"),
// then the run ends: the export is written before the end when the hold ends within the end's
// bound, and otherwise (the hold outlasts the end, or a kill) the end's log says so and the next
// launch tells the desktop which file was not written, once. The settings window is reached as
// a keyboard user reaches it, followed through the accessibility bus as a screen reader follows
// it.
#include "AppProcess.h"
#include "ProgramUnderAReader.h"
#include "StoredRecords.h"
#include "base/DebugLog.h"
#include "model/Note.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/FakeNotificationService.h"
#include "support/OtherProgramStoreLock.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

const QString unwrittenTitle = QStringLiteral("Export non écrit");
const QString exportButton = QStringLiteral("Exporter mes données (JSON)…");

enum class Ending { holdEndsWithinTheBound, holdOutlastsTheEnd, killed };

struct ExportCase {
    const char* name;
    Ending ending;
};

// The name of the control that has the keyboard last, as the reader heard it.
QString focusedName(const AtspiEvents& reader)
{
    QString name;
    for (const AtspiEvent& e : reader.events())
        if (e.type == QLatin1String("object:state-changed:focused") && e.detail1 == 1)
            name = e.name;
    return name;
}

// Whether the reader heard a label come on screen that starts with `start`.
bool labelShown(const AtspiEvents& reader, const QString& start)
{
    for (const AtspiEvent& e : reader.events())
        if (e.type == QLatin1String("object:state-changed:showing") && e.detail1 == 1
            && e.role == QLatin1String("label") && e.name.startsWith(start))
            return true;
    return false;
}

// The settings window (Ctrl+,), its export button reached with Shift+Tab from its first
// control, pressed, and `target` typed into the file window that opens.
bool askTheExport(const PrivateDisplay& display, const AtspiEvents& reader, const QString& target)
{
    if (!display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")}))
        return false;
    // Its blocks come one per turn of its event loop once it is on screen.
    spinFor(scaled(2000ms));
    for (int press = 0; press < 120 && focusedName(reader) != exportButton; ++press) {
        if (!display.xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab")}))
            return false;
        spinUntil([&] { return focusedName(reader) == exportButton; }, 250ms);
    }
    if (focusedName(reader) != exportButton)
        return false;
    if (!display.xdotool({QStringLiteral("key"), QStringLiteral("space")}))
        return false;
    // The file window gives its path field the keyboard.
    if (!spinUntil([&] { return focusedName(reader) != exportButton; }, 10s))
        return false;
    spinFor(scaled(300ms));
    return display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")})
        && display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), target})
        && display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

QList<ReceivedNotification> unwrittenTold(const FakeNotificationService& service)
{
    QList<ReceivedNotification> told;
    for (const ReceivedNotification& n : service.received)
        if (n.summary == unwrittenTitle)
            told << n;
    return told;
}

// A launch of the real program on the session's bus, once it is up and has had its moment.
void launchTheProgram(const FakeNotificationService& service)
{
    AppProcess app;
    app.setEnvironmentValue(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), service.address());
    app.start();
    ASSERT_TRUE(app.waitForLogLine(startupEndedLine())) << qPrintable(app.standardError());
    spinFor(1500ms);
    app.stop();
}

bool logSays(const QString& text)
{
    return !debugLogLinesContaining(text).isEmpty();
}

} // namespace

class ExportDuringAHoldAppTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportDuringAHoldAppTest, IsWrittenBeforeTheEndOrToldAtTheNextLaunch)
{
    const ExportCase& scenario = GetParam();
    storeANote(QStringLiteral("Courses"), QStringLiteral("pain"));
    if (HasFatalFailure())
        return;
    FakeNotificationService session;
    ASSERT_TRUE(session.isReady());
    ASSERT_TRUE(session.startService());
    ProgramUnderAReader program;
    ASSERT_TRUE(program.start(session)) << qPrintable(program.problem);
    AppProcess& app = program.app;
    const AtspiEvents& reader = program.reader;
    ASSERT_TRUE(openTheFirstNote(program.display, *program.window));
    // The start-up's passes are over, and the note is in the editor.
    spinFor(1500ms);

    OtherProgramStoreLock lock(ModelStore::legacyStorePath());
    ASSERT_TRUE(lock.hold(120s)) << "the sqlite3 shell holds the store's write lock";
    ASSERT_TRUE(typeIntoTheNote(program.display, *program.window, QStringLiteral(" et du lait")));
    spinFor(500ms);
    const QString target = QDir(TestEnvironment::root()).filePath(QStringLiteral("export-pendant-la-prise.json"));
    ASSERT_TRUE(askTheExport(program.display, reader, target)) << "focus: " << qPrintable(focusedName(reader));
    ASSERT_TRUE(spinUntil([&] { return labelShown(reader, QStringLiteral("Export en attente")); }, 10s))
        << qPrintable(reader.describe());
    spinFor(500ms);
    EXPECT_FALSE(QFile::exists(target)) << "it waits for the keys the store does not hold yet";

    QElapsedTimer clock;
    clock.start();
    if (scenario.ending == Ending::killed) {
        ASSERT_TRUE(app.sendSignal(SIGKILL));
        ASSERT_TRUE(app.waitForExit(10s));
    } else {
        ASSERT_TRUE(app.sendSignal(SIGTERM));
        if (scenario.ending == Ending::holdEndsWithinTheBound) {
            spinFor(1500ms);
            lock.release();
        }
        ASSERT_TRUE(app.waitForExit(10s));
        std::fprintf(stderr, "the end took %lld ms\n", static_cast<long long>(clock.elapsed()));
        EXPECT_LE(clock.elapsed(), 5500) << "within the end's bound";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0) << qPrintable(app.standardError());
    }
    const bool written = scenario.ending == Ending::holdEndsWithinTheBound;
    EXPECT_EQ(QFile::exists(target), written);
    if (written) {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains("pain et du lait")) << "the keys typed before it was asked";
        EXPECT_TRUE(logSays(QStringLiteral("APP export des données écrit (export-pendant-la-prise.json)")));
    } else if (scenario.ending == Ending::holdOutlastsTheEnd) {
        EXPECT_TRUE(lock.holding()) << "held throughout";
        EXPECT_TRUE(logSays(QStringLiteral("export vers export-pendant-la-prise.json pas écrit")));
    }
    lock.release();

    ASSERT_NO_FATAL_FAILURE(launchTheProgram(session));
    const QList<ReceivedNotification> told = unwrittenTold(session);
    ASSERT_EQ(told.size(), written ? 0 : 1) << "the next launch says what was not written";
    if (!written) {
        EXPECT_EQ(told.constFirst().body,
                  QStringLiteral("L'export vers « %1 » n'a pas été écrit : Tirn a été fermé avant. Tes données sont "
                                 "intactes ; refais l'export pour avoir le fichier.")
                      .arg(target));
    }
    const std::vector<std::shared_ptr<Note>> notes = storedRecords<Note>();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front()->content, QStringLiteral("pain et du lait")) << "nothing typed is lost";

    ASSERT_NO_FATAL_FAILURE(launchTheProgram(session));
    EXPECT_EQ(unwrittenTold(session).size(), told.size()) << "said once";
}

INSTANTIATE_TEST_SUITE_P(Endings, ExportDuringAHoldAppTest,
                         ::testing::Values(ExportCase{"holdEndsWithinTheBound", Ending::holdEndsWithinTheBound},
                                           ExportCase{"holdOutlastsTheEnd", Ending::holdOutlastsTheEnd},
                                           ExportCase{"killed", Ending::killed}),
                         [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });
