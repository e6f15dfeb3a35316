// The real program asked to end right after it pasted a dictation (a logout's SIGTERM, SIGHUP,
// Ctrl+C in its terminal, or "Quitter Tirn"), before what the user had copied came back: the
// end puts it back, and it stays the session's clipboard once the program is gone. The user's
// earlier text is held by another program; the dictation is pasted into a Tk window.
#include "RealProgramDictation.h"
#include "platform/linux/X11ClipboardReader.h"
#include "support/EndRequests.h"
#include "support/X11ClipboardOwner.h"

#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// A Tk window with one text field that has the focus, printing its text at each change.
const char* const tkTarget = R"(
wm title . "Cible"
entry .e -textvariable typed -width 40
pack .e
focus -force .e
trace add variable typed write {apply {args {puts $::typed; flush stdout}}}
)";

} // namespace

class EndAfterAPasteEndToEndTest : public ::testing::TestWithParam<int>, protected test::RealProgramDictation {
protected:
    QProcess target;

    void SetUp() override
    {
        prepare();
        server.reply(groqSpeechPath, 200, R"({"text":"go forward ten meters"})");
    }
    void TearDown() override
    {
        feeder.reset();
        target.kill();
        target.waitForFinished(5000);
    }

    // The Tk window, on the test's display, with the focus.
    bool openTheTarget()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        target.setProcessEnvironment(environment);
        target.start(QStringLiteral("wish"));
        if (!target.waitForStarted(10000))
            return false;
        target.write(tkTarget);
        return display
            .xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                      QStringLiteral("^Cible$"), QStringLiteral("windowactivate"), QStringLiteral("--sync")})
            .has_value();
    }

    bool askTheEnd(test::AppProcess& app) const
    {
        if (GetParam() != test::quitterTirn)
            return app.sendSignal(GetParam());
        // The command of the main window's menu, which the tray menu's item runs too; the main
        // window is brought forward first (the paste went to another one).
        const std::optional<QString> window = mainWindow();
        return window && display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window})
            && display.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}).has_value();
    }

    // The program's largest window on screen: the main window, not the recording overlay.
    std::optional<QString> mainWindow() const
    {
        const std::optional<QString> found = display.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                              QStringLiteral("--class"), QStringLiteral("tirn")});
        std::optional<QString> largest;
        qint64 largestArea = 0;
        for (const QString& window : found.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString geometry = display.xdotool({QStringLiteral("getwindowgeometry"), window}).value_or(QString());
            const QStringList size =
                geometry.section(QStringLiteral("Geometry: "), 1).trimmed().split(QLatin1Char('x'));
            const qint64 area = size.size() == 2 ? size[0].toLongLong() * size[1].toLongLong() : 0;
            if (area > largestArea) {
                largestArea = area;
                largest = window;
            }
        }
        return largest;
    }

    QString clipboardText() const
    {
        const X11ClipboardReader::TextRead read =
            X11ClipboardReader::readText(display.name().toLatin1(), "CLIPBOARD", 3s, 1 << 20);
        return read.outcome == X11ClipboardReader::TextRead::Outcome::read ? read.text : QStringLiteral("<none>");
    }
};

TEST_P(EndAfterAPasteEndToEndTest, TheUsersEarlierClipboardStays)
{
    // Another program holds what the user copied before dictating.
    qputenv("DISPLAY", display.name().toLatin1());
    test::X11ClipboardOwner earlier({{"UTF8_STRING", "texte d'avant"}}, {"UTF8_STRING"}, true);
    ASSERT_TRUE(earlier.take());
    ASSERT_TRUE(openTheTarget()) << "wish, with its window focused";

    test::AppProcess app;
    launch(app);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::spinUntil([&] { return openTheTarget(); }, 10s)) << "the text field has the focus again";
    sayTheSentence();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(pressShortcut());
    QByteArray typed;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            typed += target.readAllStandardOutput();
            return typed.contains("go forward ten meters");
        },
        20s))
        << "pasted into the Tk window: " << typed.toStdString();
    // Before the restore, due 0.9 s after the paste.
    test::spinFor(200ms);
    ASSERT_TRUE(askTheEnd(app));
    ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    EXPECT_EQ(clipboardText(), QStringLiteral("texte d'avant")) << "what the user had copied is on the clipboard";
    // And stays there while nobody copies anything else.
    test::spinFor(1s);
    EXPECT_EQ(clipboardText(), QStringLiteral("texte d'avant"));
}

INSTANTIATE_TEST_SUITE_P(Ends, EndAfterAPasteEndToEndTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, test::quitterTirn), test::endRequestName);

} // namespace tirn
