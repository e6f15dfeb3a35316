// The real program ended by SIGTERM while the import's own file window reads a folder of
// 250,000 files: the reading stops where it is, and the end is quick and a success, as nothing
// was lost. The settings window is reached by keys, followed as a screen reader follows it.
#include "AppProcess.h"
#include "ProgramUnderAReader.h"
#include "base/DebugLog.h"
#include "base/SettingsSuite.h"
#include "support/Await.h"
#include "support/FakeNotificationService.h"
#include "support/TestEnvironment.h"
#include "ui/common/FileQuestion.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

const QString importButton = QStringLiteral("Importer une sauvegarde…");

QString focusedName(const AtspiEvents& reader)
{
    QString name;
    for (const AtspiEvent& e : reader.events())
        if (e.type == QLatin1String("object:state-changed:focused") && e.detail1 == 1)
            name = e.name;
    return name;
}

// A folder of `count` empty JSON files, made with the system's calls (Qt's take minutes).
bool makeFolderOf(const QString& folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray base = QFile::encodeName(folder);
    for (int i = 0; i < count; ++i) {
        const QByteArray path = base + "/sauvegarde-" + QByteArray::number(i) + ".json";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

} // namespace

TEST(QuitDuringAListingApp, SigtermWhileTheImportWindowReadsAHugeFolderEndsAtOnceWithSuccess)
{
    const QString folder = QDir(TestEnvironment::root()).filePath(QStringLiteral("archives"));
    ASSERT_TRUE(makeFolderOf(folder, 250000));
    // The import's window opens on the folder of the last choice.
    SettingsSuite::standard().setString(FileQuestion::lastFolderKey, folder);
    ASSERT_TRUE(SettingsSuite::standard().synchronize());

    FakeNotificationService session;
    ASSERT_TRUE(session.isReady());
    ProgramUnderAReader program;
    // As on a desktop whose portal offers no chooser (its bus starts one that cannot show a
    // window): the program's own window comes.
    program.app.setEnvironmentValue(QStringLiteral("TIRN_FILE_CHOOSER"), QString());
    ASSERT_TRUE(program.start(session)) << qPrintable(program.problem);
    AppProcess& app = program.app;
    const AtspiEvents& reader = program.reader;
    ASSERT_TRUE(app.waitForLogLine(startupEndedLine())) << qPrintable(app.standardError());
    ASSERT_TRUE(program.display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")}));
    spinFor(scaled(2000ms));
    for (int press = 0; press < 120 && focusedName(reader) != importButton; ++press) {
        ASSERT_TRUE(program.display.xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab")}));
        spinUntil([&] { return focusedName(reader) == importButton; }, 250ms);
    }
    ASSERT_EQ(focusedName(reader), importButton);
    ASSERT_TRUE(program.display.xdotool({QStringLiteral("key"), QStringLiteral("space")}));
    // The window gives its path field the keyboard, and starts reading.
    ASSERT_TRUE(spinUntil([&] { return focusedName(reader) != importButton; }, 10s));
    EXPECT_TRUE(app.waitForLogLine(QStringLiteral("celle du programme"), 5s))
        << qPrintable(debugLogLinesContaining(QStringLiteral("fenêtres de fichiers")).join(QLatin1Char('\n')));
    spinFor(300ms);

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(app.sendSignal(SIGTERM));
    ASSERT_TRUE(app.waitForExit(10s));
    std::fprintf(stderr, "the end took %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << qPrintable(app.standardError());
    EXPECT_TRUE(debugLogLinesContaining(QStringLiteral("une tâche de fond travaille encore")).isEmpty());
}
