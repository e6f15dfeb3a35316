/*
 * Runs the program under test as a child process. Its environment and launcher are only gathered
 * until start() hands them over, so both have to be set before it. The waits poll the child's
 * state, and for a log line also the debug log file, which is read afresh at each check.
 */
#include "AppProcess.h"

#include "base/DebugLog.h"
#include "support/Await.h"

#include <QFile>

#include <signal.h>

namespace tirn::test {

AppProcess::AppProcess()
{
    m_process.setProgram(binary());
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

AppProcess::~AppProcess()
{
    stop();
}

QString AppProcess::binary()
{
    return QStringLiteral(TIRN_APP_BINARY);
}

void AppProcess::setEnvironmentValue(const QString& name, const QString& value)
{
    if (value.isEmpty())
        m_environment.remove(name);
    else
        m_environment.insert(name, value);
}

void AppProcess::runThrough(const QStringList& launcher)
{
    if (launcher.isEmpty())
        return;
    m_process.setProgram(launcher.front());
    // With `ip netns exec NAME`, `ip` is run with the arguments `netns exec NAME` and then the
    // binary's path.
    m_process.setArguments(launcher.mid(1) << binary());
}

void AppProcess::start()
{
    m_process.setProcessEnvironment(m_environment);
    m_process.start();
    m_process.waitForStarted(10000);
}

QStringList debugLogLinesContaining(const QString& marker)
{
    QFile file(debugLogFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList found;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.contains(marker))
            found << line;
    }
    return found;
}

bool AppProcess::waitForLogLine(const QString& text, std::chrono::milliseconds limit)
{
    // The child's end also stops the wait, so a crash doesn't use up the whole limit. The log is
    // then read once more, because only the line itself makes the result true.
    return spinUntil(
               [&] { return !debugLogLinesContaining(text).isEmpty() || m_process.state() == QProcess::NotRunning; },
               limit)
        && !debugLogLinesContaining(text).isEmpty();
}

bool AppProcess::waitForExit(std::chrono::milliseconds limit)
{
    return spinUntil([&] { return m_process.state() == QProcess::NotRunning; }, limit);
}

void AppProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool AppProcess::sendSignal(int signal)
{
    const qint64 pid = m_process.processId();
    // kill() with pid 0 would signal the test's own process group.
    return m_process.state() != QProcess::NotRunning && pid > 0 && ::kill(pid_t(pid), signal) == 0;
}

QString AppProcess::standardError()
{
    // Reading empties QProcess's buffer, so the text is gathered here and each call returns
    // everything so far.
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

} // namespace tirn::test
