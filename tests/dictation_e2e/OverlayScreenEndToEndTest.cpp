// The real program on a desktop with two monitors side by side, the left one primary: the
// overlay of a dictation started from the shortcut opens on the screen of the window that has
// the keyboard (another program's on the right, then dragged to the left, the program's own on
// the left), wherever the pointer is, and, when no window has the keyboard, on the pointer's
// screen. On an X server of
// the test's own, under its window manager, from the virtual microphone; each dictation is
// cancelled with Escape before anything is sent.
#include "app/AppProcess.h"
#include "app/GroqUser.h"
#include "dictation_audio/MicFeeder.h"
#include "support/Await.h"
#include "support/FreePort.h"
#include "support/PrivateDisplay.h"
#include "support/PrivateSecretService.h"
#include "ui/overlay/RecorderHUD.h"

#include <QProcess>
#include <QRect>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QRect kLeftMonitor(0, 0, 1440, 900);
const QRect kRightMonitor(1440, 0, 1440, 900);

} // namespace

class OverlayScreenEndToEndTest : public ::testing::Test {
protected:
    test::PrivateSecretService secrets;
    test::PrivateDisplay display{{kLeftMonitor, kRightMonitor}};
    std::unique_ptr<test::MicFeeder> feeder;
    QProcess otherProgram;

    void SetUp() override
    {
        ASSERT_TRUE(secrets.isReady()) << "gnome-keyring on a private bus";
        ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
        test::becomeGroqUser(secrets);
        feeder = std::make_unique<test::MicFeeder>(test::MicFeeder::sine(30.0, 0.3));
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    }

    void TearDown() override
    {
        if (otherProgram.state() != QProcess::NotRunning) {
            otherProgram.kill();
            otherProgram.waitForFinished(5000);
        }
        feeder.reset();
    }

    // The visible windows titled `title`, with their frames.
    std::vector<std::pair<QString, QRect>> windowsTitled(const QString& title)
    {
        std::vector<std::pair<QString, QRect>> found;
        const auto ids = display.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
        if (!ids)
            return found;
        for (const QString& id : ids->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto shell =
                display.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id.trimmed()});
            if (!shell)
                continue;
            QHash<QString, int> values;
            for (const QString& line : shell->split(QLatin1Char('\n'))) {
                const QStringList pair = line.split(QLatin1Char('='));
                if (pair.size() == 2)
                    values.insert(pair[0].trimmed(), pair[1].trimmed().toInt());
            }
            found.emplace_back(id.trimmed(),
                               QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                                     values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT"))));
        }
        return found;
    }

    // Where the overlay shows now; none while it is hidden.
    std::optional<QRect> overlay()
    {
        for (const auto& [id, frame] : windowsTitled(QStringLiteral("Tirn")))
            if (frame.size() == RecorderHUD::contentSize(RecorderHUD::Style::bottom))
                return frame;
        return std::nullopt;
    }

    // The program's main window.
    QString mainWindow()
    {
        for (const auto& [id, frame] : windowsTitled(QStringLiteral("Tirn")))
            if (frame.size() != RecorderHUD::contentSize(RecorderHUD::Style::bottom))
                return id;
        return {};
    }

    QString activeWindow() { return display.xdotool({QStringLiteral("getactivewindow")}).value_or(QString()); }

    bool movePointerTo(const QPoint& point)
    {
        return display.xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())})
            .has_value();
    }

    // Starts a dictation from the shortcut and returns where its overlay opened, then cancels it.
    std::optional<QRect> overlayOfADictation()
    {
        EXPECT_FALSE(overlay().has_value()) << "hidden before the dictation";
        if (!display.xdotool({QStringLiteral("key"), QStringLiteral("super+alt+d")}))
            return std::nullopt;
        std::optional<QRect> shown;
        test::spinUntil([&] { return (shown = overlay()).has_value(); }, 20s);
        // Nothing is left running for the next start, which must come after the cooldown.
        display.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(test::spinUntil([&] { return !overlay().has_value(); }, 20s)) << "the cancel hides the overlay";
        test::spinFor(1s);
        return shown;
    }
};

TEST_F(OverlayScreenEndToEndTest, OpensOnTheScreenOfTheFocusedWindowElseOnThePointers)
{
    test::AppProcess app;
    app.setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
    app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Nothing may leave by mistake: the vendor is a port nobody listens on.
    app.setEnvironmentValue(QStringLiteral("TIRN_GROQ_BASE_URL"),
                            QStringLiteral("http://127.0.0.1:%1").arg(test::freePortOutsideEphemeralRange()));
    app.start();
    ASSERT_TRUE(app.waitForLogLine(QStringLiteral("APP lancement terminé"))) << qPrintable(app.standardError());
    QString own;
    ASSERT_TRUE(test::spinUntil([&] { return !(own = mainWindow()).isEmpty(); }, 20s)) << "the main window appeared";
    // Wholly on the left-hand screen.
    ASSERT_TRUE(display.xdotool(
        {QStringLiteral("windowsize"), QStringLiteral("--sync"), own, QStringLiteral("900"), QStringLiteral("640")}));
    ASSERT_TRUE(display.xdotool(
        {QStringLiteral("windowmove"), QStringLiteral("--sync"), own, QStringLiteral("100"), QStringLiteral("100")}));

    // A terminal on the right-hand screen has the keyboard; the pointer rests on the left one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    otherProgram.setProcessEnvironment(environment);
    otherProgram.start(QStringLiteral("xterm"),
                       {QStringLiteral("-geometry"), QStringLiteral("60x10+1800+300"), QStringLiteral("-T"),
                        QStringLiteral("tirn-test-terminal")});
    ASSERT_TRUE(otherProgram.waitForStarted()) << "xterm is installed";
    QString terminal;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            const auto found = windowsTitled(QStringLiteral("tirn-test-terminal"));
            terminal = found.empty() ? QString() : found.front().first;
            return !terminal.isEmpty() && activeWindow() == terminal;
        },
        20s))
        << "the terminal has the keyboard";
    ASSERT_TRUE(kRightMonitor.contains(windowsTitled(QStringLiteral("tirn-test-terminal")).front().second));
    test::spinFor(1500ms); // the key grabs are in place
    ASSERT_TRUE(movePointerTo({300, 450}));
    std::optional<QRect> shown = overlayOfADictation();
    ASSERT_TRUE(shown.has_value()) << "the overlay opened";
    EXPECT_TRUE(kRightMonitor.contains(*shown)) << "on the terminal's screen, at " << shown->x() << "," << shown->y();
    EXPECT_EQ(shown->center().x(), kRightMonitor.center().x()) << "centred on it";

    // The user drags the terminal to the left-hand screen and moves the pointer to the right.
    ASSERT_TRUE(display.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), terminal,
                                 QStringLiteral("200"), QStringLiteral("300")}));
    ASSERT_TRUE(kLeftMonitor.contains(windowsTitled(QStringLiteral("tirn-test-terminal")).front().second));
    ASSERT_TRUE(movePointerTo({2200, 450}));
    shown = overlayOfADictation();
    ASSERT_TRUE(shown.has_value()) << "the overlay opened";
    EXPECT_TRUE(kLeftMonitor.contains(*shown))
        << "on the terminal's new screen, at " << shown->x() << "," << shown->y();

    // The program's own window, on the left, has the keyboard; the pointer still rests on the
    // right.
    ASSERT_TRUE(display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), own}));
    ASSERT_TRUE(test::spinUntil([&] { return activeWindow() == own; }, 10s));
    shown = overlayOfADictation();
    ASSERT_TRUE(shown.has_value()) << "the overlay opened";
    EXPECT_TRUE(kLeftMonitor.contains(*shown)) << "on the main window's screen, at " << shown->x() << "," << shown->y();

    // No window has the keyboard: the overlay follows the pointer.
    otherProgram.kill();
    otherProgram.waitForFinished(5000);
    ASSERT_TRUE(display.xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), own}));
    ASSERT_TRUE(test::spinUntil([&] { return activeWindow().isEmpty(); }, 10s)) << "nothing has the keyboard";
    for (const QRect& monitor : {kRightMonitor, kLeftMonitor}) {
        ASSERT_TRUE(movePointerTo(monitor.center()));
        shown = overlayOfADictation();
        ASSERT_TRUE(shown.has_value()) << "the overlay opened";
        EXPECT_TRUE(monitor.contains(*shown)) << "on the pointer's screen, at " << shown->x() << "," << shown->y();
    }
    app.stop();
}

} // namespace tirn
