#pragma once

// An X server of one test's own, with a window manager, for a test that runs the real program and
// types into it: keys pressed there never reach another test's windows.
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <optional>

namespace tirn::test {

class PrivateDisplay {
public:
    // Starts Xvfb with XTEST (it picks a free display itself), then the window manager the test
    // session runs on its own display, with the same configuration. Given monitors, the display
    // is one screen that RandR splits into those, the first one primary, as a desktop with two
    // monitors side by side.
    explicit PrivateDisplay(const QList<QRect>& monitors = {})
    {
        using namespace std::chrono_literals;
        static int count = 0;
        const QString file = QDir(TestEnvironment::root()).filePath(QStringLiteral("display-%1").arg(++count));
        QRect whole = monitors.isEmpty() ? QRect(0, 0, 1280, 800) : QRect();
        for (const QRect& monitor : monitors)
            whole |= monitor;
        // The server never resets when its last client leaves: a reset would cut off the window
        // manager connecting just as the client before it left, and forget the monitors made
        // between two of their requests. Its messages go beside the number, for a test that finds
        // no display.
        m_server.start(QStringLiteral("bash"),
                       {QStringLiteral("-c"),
                        QStringLiteral("exec Xvfb -displayfd 3 -noreset -screen 0 %2x%3x24 -nolisten tcp +extension "
                                       "XTEST 3>'%1' 2>'%1.log'")
                            .arg(file)
                            .arg(whole.right() + 1)
                            .arg(whole.bottom() + 1)});
        // A loaded machine can take a while.
        spinUntil([&] { return QFile(file).size() > 0 || m_server.state() == QProcess::NotRunning; }, 30s);
        QFile number(file);
        const QByteArray display = number.open(QIODevice::ReadOnly) ? number.readAll().trimmed() : QByteArray();
        if (display.isEmpty()) {
            m_problem = QStringLiteral("Xvfb did not start (%1.log)").arg(file);
            return;
        }
        const QString name = QStringLiteral(":") + QString::fromLatin1(display);
        if (!splitIntoMonitors(name, monitors))
            return;

        QProcess manager;
        manager.start(QStringLiteral("bash"),
                      {QDir(TestEnvironment::sourceDir()).filePath(QStringLiteral("scripts/window-manager.sh")), name,
                       file + QStringLiteral("-wm")});
        // Two starts of up to 30 s each.
        spinUntil([&] { return manager.state() == QProcess::NotRunning; }, 70s);
        bool isNumber = false;
        const qint64 pid = manager.readAllStandardOutput().trimmed().toLongLong(&isNumber);
        const QString managerMessages = QString::fromLocal8Bit(manager.readAllStandardError());
        if (manager.exitStatus() != QProcess::NormalExit || manager.exitCode() != 0 || !isNumber) {
            m_problem = QStringLiteral("the window manager did not start: ") + managerMessages;
            return;
        }
        // A first start that failed and was made again says why in the test's output.
        if (!managerMessages.isEmpty())
            std::fprintf(stderr, "%s", qPrintable(managerMessages));
        m_managerPid = pid_t(pid);
        m_name = name;
    }
    ~PrivateDisplay()
    {
        if (m_managerPid > 0)
            ::kill(m_managerPid, SIGTERM);
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // True once the server and its window manager run.
    bool isReady() const { return m_name.size() > 1; }
    // Why the display is not ready.
    const QString& problem() const { return m_problem; }
    // ":<number>", for DISPLAY.
    const QString& name() const { return m_name; }

    // Ends the X server with `signal` (a log-out's SIGTERM, a crash's SIGKILL), as a session does
    // under its clients; true once it has ended.
    bool end(int signal)
    {
        if (m_server.state() == QProcess::NotRunning)
            return true;
        ::kill(pid_t(m_server.processId()), signal);
        return m_server.waitForFinished(10000);
    }

    // Runs xdotool on this display; its standard output, or nothing when it failed.
    std::optional<QString> xdotool(const QStringList& arguments) const
    {
        return runOn(m_name, QStringLiteral("xdotool"), arguments);
    }

    // Runs `program` on `display`; its standard output, or nothing when it did not start or
    // failed, its standard error then in `errors`.
    static std::optional<QString> runOn(const QString& display, const QString& program, const QStringList& arguments,
                                        QString* errors = nullptr)
    {
        using namespace std::chrono_literals;
        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(environment);
        p.start(program, arguments);
        if (!p.waitForStarted()) {
            if (errors)
                *errors = program + QStringLiteral(" is not installed (scripts/deps.sh installs it)");
            return std::nullopt;
        }
        spinUntil([&] { return p.state() == QProcess::NotRunning; }, 20s);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            if (errors)
                *errors = QString::fromLocal8Bit(p.readAllStandardError());
            return std::nullopt;
        }
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

private:
    // Xvfb's one output is named "screen"; the first monitor takes it, the others none.
    bool splitIntoMonitors(const QString& display, const QList<QRect>& monitors)
    {
        for (qsizetype i = 0; i < monitors.size(); ++i) {
            const QRect& m = monitors[i];
            // Millimetres at 96 dots per inch.
            const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                                         .arg(m.width())
                                         .arg(m.width() * 254 / 960)
                                         .arg(m.height())
                                         .arg(m.height() * 254 / 960)
                                         .arg(m.x())
                                         .arg(m.y());
            QString errors;
            if (!runOn(display, QStringLiteral("xrandr"),
                       {QStringLiteral("--setmonitor"), QStringLiteral("monitor-%1").arg(i + 1), geometry,
                        i == 0 ? QStringLiteral("screen") : QStringLiteral("none")},
                       &errors)) {
                m_problem = QStringLiteral("monitor %1 could not be made: %2").arg(geometry, errors);
                return false;
            }
        }
        return true;
    }

    QProcess m_server;
    pid_t m_managerPid = 0;
    QString m_name;
    QString m_problem;
};

} // namespace tirn::test
