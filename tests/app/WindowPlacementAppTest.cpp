// The main window's size and place, as the user left them by dragging and resizing it, come
// back at the next launch even after the program was killed: they are kept as they change,
// not at the quit. It runs the real program on an X server of the test's own, with its window
// manager, moved and resized through xdotool.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "base/SettingsSuite.h"
#include "support/Await.h"
#include "support/PrivateDisplay.h"
#include "ui/shell/WindowPlacement.h"

#include <QElapsedTimer>
#include <QRect>

#include <csignal>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

const QString placementStartedLine = QStringLiteral("APP démarrage — terminé");

// The window's place and size as the X server has them; an empty rectangle when unknown.
QRect windowPlacement(const PrivateDisplay& display, const QString& window)
{
    const std::optional<QString> shell =
        display.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (!shell)
        return {};
    QRect rect;
    for (const QString& line : shell->split(QLatin1Char('\n'))) {
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (line.startsWith(QLatin1String("X=")))
            rect.moveLeft(value);
        else if (line.startsWith(QLatin1String("Y=")))
            rect.moveTop(value);
        else if (line.startsWith(QLatin1String("WIDTH=")))
            rect.setWidth(value);
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            rect.setHeight(value);
    }
    return rect;
}

std::unique_ptr<AppProcess> launchPlaced(const PrivateDisplay& display)
{
    auto app = std::make_unique<AppProcess>();
    app->setEnvironmentValue(QStringLiteral("DISPLAY"), display.name());
    app->setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app->start();
    return app;
}

} // namespace

TEST(WindowPlacementAppTest, TheWindowsSizeAndPlaceOutliveAKill)
{
    PrivateDisplay display;
    ASSERT_TRUE(display.isReady()) << qPrintable(display.problem());
    auto app = launchPlaced(display);
    ASSERT_TRUE(app->waitForLogLine(placementStartedLine)) << qPrintable(app->standardError());
    std::optional<QString> window = focusedMainWindow(display);
    ASSERT_TRUE(window) << "the main window is on screen";
    const QRect first = windowPlacement(display, *window);
    ASSERT_FALSE(first.isEmpty());

    // Resized and moved as a user drags it, in several steps.
    for (const QSize size : {QSize(1000, 660), QSize(960, 640)})
        ASSERT_TRUE(display.xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), *window,
                                     QString::number(size.width()), QString::number(size.height())}));
    for (const QPoint at : {QPoint(80, 60), QPoint(150, 95)})
        ASSERT_TRUE(display.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), *window,
                                     QString::number(at.x()), QString::number(at.y())}));
    const QRect left = windowPlacement(display, *window);
    ASSERT_EQ(left.size(), QSize(960, 640));
    ASSERT_NE(left.topLeft(), first.topLeft());
    // Once what the program keeps has stayed as it is for a while, a death with no chance to
    // save anything.
    const QString key = QString::fromLatin1(WindowPlacement::mainWindowKey);
    std::optional<QByteArray> kept;
    QElapsedTimer unchanged;
    unchanged.start();
    ASSERT_TRUE(spinUntil(
        [&] {
            const std::optional<QByteArray> now = SettingsSuite::standard().data(key);
            if (now != kept) {
                kept = now;
                unchanged.restart();
            }
            return kept && unchanged.elapsed() > 1500;
        },
        30s));
    ASSERT_TRUE(app->sendSignal(SIGKILL));
    ASSERT_TRUE(app->waitForExit(10s));

    app = launchPlaced(display);
    ASSERT_TRUE(app->waitForLogLine(placementStartedLine)) << qPrintable(app->standardError());
    window = focusedMainWindow(display);
    ASSERT_TRUE(window) << "the main window is on screen again";
    ASSERT_TRUE(spinUntil([&] { return windowPlacement(display, *window) == left; }, 10s))
        << "left at " << left.x() << "," << left.y() << " " << left.width() << "x" << left.height() << ", back at "
        << windowPlacement(display, *window).x() << "," << windowPlacement(display, *window).y() << " "
        << windowPlacement(display, *window).width() << "x" << windowPlacement(display, *window).height();
    app->stop();
}
