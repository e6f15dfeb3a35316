#pragma once

// For tests on the session's real X server: real key presses and pointer moves through
// xdotool (XTEST), waited for on the event loop so the program under test keeps running.
#include "support/Await.h"

#include <QPoint>
#include <QProcess>
#include <QStringList>

namespace tirn::test {

// True when xdotool ran and succeeded.
inline bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted())
        return false;
    spinUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(10));
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One press of a combination such as "super+alt+d", whatever modifiers are held.
inline bool xdotoolKey(const QString& combination)
{
    return xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combination});
}

// Types `text` as keys, 30 ms apart, into whatever has the keyboard.
inline bool xdotoolType(const QString& text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

// Moves the pointer to `global` (screen coordinates) and clicks the left button there.
inline bool xdotoolClickAt(const QPoint& global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace tirn::test
