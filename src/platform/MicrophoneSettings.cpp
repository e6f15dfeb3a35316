/*
 * Starts the first sound settings program that can be both found and launched, detached so that it
 * outlives this application.
 */
#include "platform/MicrophoneSettings.h"

#include "base/DebugLog.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace tirn {

bool MicrophoneSettings::open()
{
    // Fixed programs with fixed arguments; nothing from outside reaches the command.
    const struct {
        const char* program;
        QStringList arguments;
    } candidates[] = {
        {"pavucontrol", {QStringLiteral("--tab=4")}},
        {"gnome-control-center", {QStringLiteral("sound")}},
    };
    for (const auto& c : candidates) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(c.program));
        // A program that is found but fails to launch falls through to the next candidate; true
        // means a process started, not that its window appeared.
        if (!path.isEmpty() && QProcess::startDetached(path, c.arguments))
            return true;
    }
    debugLog(QStringLiteral("No sound settings program to open"), QStringLiteral("UI"));
    return false;
}

} // namespace tirn
