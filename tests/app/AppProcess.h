#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

namespace tirn::test {

// The real `tirn` program, run with this test's XDG folders and display.
class AppProcess {
public:
    AppProcess();
    ~AppProcess();

    // Variables set (or, with an empty value, removed) for the program on top of the test's own.
    void setEnvironmentValue(const QString& name, const QString& value);
    // Starts the program through `launcher` (a command line that runs the program given last,
    // such as `ip netns exec NAME`) rather than directly.
    void runThrough(const QStringList& launcher);
    void start();
    // Waits until the debug log holds a line containing `text`.
    bool waitForLogLine(const QString& text, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Waits for the program to end on its own; false when it is still running.
    bool waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(30));
    void stop();
    // Sends `signal` to the running program; false when it is not running.
    bool sendSignal(int signal);
    // The running program's process (the launcher's, which becomes the program); 0 when none.
    qint64 processId() const { return m_process.processId(); }

    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QString standardError();

    static QString binary();

private:
    QProcess m_process;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    QByteArray m_stderr;
};

// The debug log's lines that contain `marker`, in file order.
QStringList debugLogLinesContaining(const QString& marker);
// The debug log's line that ends the program's start-up.
inline QString startupEndedLine()
{
    return QStringLiteral("APP démarrage — terminé");
}

} // namespace tirn::test
