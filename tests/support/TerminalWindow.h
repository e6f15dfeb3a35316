#pragma once

// For tests on the session's real X server: a real terminal (Debian's xterm) in front, running
// a program that writes down every byte it receives, as a shell would take them.
#include "support/Await.h"
#include "support/RunProgram.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

namespace tirn::test {

class TerminalWindow {
public:
    // `windowClass` empty: xterm's own class ("xterm", "XTerm"); otherwise the class both parts
    // of WM_CLASS name, as with a terminal unknown to us.
    explicit TerminalWindow(QString windowClass = {})
        : m_class(std::move(windowClass)),
          m_log(QDir(TestEnvironment::root())
                    .filePath(QStringLiteral("terminal-%1.log").arg(QUuid::createUuid().toString(QUuid::Id128))))
    {
    }
    ~TerminalWindow()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    TerminalWindow(const TerminalWindow&) = delete;
    TerminalWindow& operator=(const TerminalWindow&) = delete;

    // True once the terminal is on screen with the keyboard focus and its program reads raw
    // keys (no line editing, no echo).
    bool show()
    {
        QStringList args{QStringLiteral("-geometry"), QStringLiteral("60x8")};
        if (!m_class.isEmpty())
            args << QStringLiteral("-name") << m_class.toLower() << QStringLiteral("-class") << m_class;
        args << QStringLiteral("-e") << QStringLiteral("sh") << QStringLiteral("-c")
             << QStringLiteral("stty raw -echo; printf ready >\"$0\"; exec cat >>\"$0\"") << m_log;
        m_process.start(QStringLiteral("xterm"), args);
        if (!m_process.waitForStarted(5000))
            return false;
        const QString pid = QString::number(m_process.processId());
        if (!spinUntil(
                [&] {
                    m_window =
                        runProgram(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), pid})
                            .trimmed()
                            .split('\n')
                            .value(0)
                            .toULongLong();
                    return m_window != 0 && received().startsWith("ready");
                },
                std::chrono::seconds(15)))
            return false;
        return activate();
    }

    // Gives it the keyboard focus again, as a click on it would.
    bool activate()
    {
        runProgram(QStringLiteral("xdotool"),
                   {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_window)});
        return spinUntil(
            [&] {
                return runProgram(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})
                           .trimmed()
                           .toULongLong()
                    == m_window;
            },
            std::chrono::seconds(10));
    }

    // Everything its program received so far, after the word it wrote when it began.
    QByteArray received() const
    {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray typed() const { return received().mid(5); }
    quint64 window() const { return m_window; }

private:
    QString m_class;
    QString m_log;
    QProcess m_process;
    quint64 m_window = 0;
};

} // namespace tirn::test
