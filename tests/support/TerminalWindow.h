#pragma once

// For tests on the session's real X server: a real terminal (Debian's xterm or mate-terminal) in
// front, running a program that writes down every byte it receives, as a shell would take them.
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
    enum class Program { xterm, mateTerminal };

    // `windowClass` empty: xterm's own class ("xterm", "XTerm"); otherwise the class both parts
    // of WM_CLASS name, as with a terminal unknown to us.
    explicit TerminalWindow(QString windowClass = {}) : TerminalWindow(Program::xterm, std::move(windowClass)) {}
    // `Program::mateTerminal`: MATE's terminal (GTK's VTE), with its own class ("mate-terminal",
    // "Mate-terminal"), in a process of its own.
    explicit TerminalWindow(Program program, QString windowClass = {})
        : m_program(program),
          m_class(std::move(windowClass)),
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
        const QString script = QStringLiteral("stty raw -echo; printf ready >\"$0\"; exec cat >>\"$0\"");
        QStringList args;
        if (m_program == Program::xterm) {
            args << QStringLiteral("-geometry") << QStringLiteral("60x8");
            if (!m_class.isEmpty())
                args << QStringLiteral("-name") << m_class.toLower() << QStringLiteral("-class") << m_class;
            args << QStringLiteral("-e") << QStringLiteral("sh") << QStringLiteral("-c") << script << m_log;
            m_process.start(QStringLiteral("xterm"), args);
        } else {
            // Its own process rather than a window of a terminal already running; the command
            // is one line that it splits as a shell would.
            args << QStringLiteral("--disable-factory") << QStringLiteral("--geometry=60x8");
            args << QStringLiteral("-e") << QStringLiteral("sh -c '%1' '%2'").arg(script, m_log);
            // The data folders are the test's own, empty: its settings' schemas are the
            // system's, and what it would store stays in memory.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("GSETTINGS_SCHEMA_DIR"), QStringLiteral("/usr/share/glib-2.0/schemas"));
            environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
            m_process.setProcessEnvironment(environment);
            m_process.start(QStringLiteral("mate-terminal"), args);
        }
        if (!m_process.waitForStarted(5000))
            return false;
        const QString pid = QString::number(m_process.processId());
        if (!spinUntil(
                [&] {
                    // A GTK program also has windows that never show (its group's leader).
                    QStringList search{QStringLiteral("search"), QStringLiteral("--pid"), pid};
                    if (m_program == Program::mateTerminal)
                        search.insert(1, QStringLiteral("--onlyvisible"));
                    m_window =
                        runProgram(QStringLiteral("xdotool"), search).trimmed().split('\n').value(0).toULongLong();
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
    Program m_program;
    QString m_class;
    QString m_log;
    QProcess m_process;
    quint64 m_window = 0;
};

} // namespace tirn::test
