#pragma once

// An X server of one test's own, for a test that runs the real program and types into it:
// keys pressed there never reach another test's windows.
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

namespace tirn::test {

class PrivateDisplay {
public:
    // Starts Xvfb with XTEST; it picks a free display itself.
    PrivateDisplay()
    {
        using namespace std::chrono_literals;
        static int count = 0;
        const QString file = QDir(TestEnvironment::root()).filePath(QStringLiteral("display-%1").arg(++count));
        // Its messages go beside the number, for a test that finds no display.
        m_server.start(QStringLiteral("bash"),
                       {QStringLiteral("-c"),
                        QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp +extension XTEST "
                                       "3>'%1' 2>'%1.log'")
                            .arg(file)});
        // A loaded machine can take a while.
        spinUntil([&] { return QFile(file).size() > 0 || m_server.state() == QProcess::NotRunning; }, 30s);
        QFile number(file);
        if (number.open(QIODevice::ReadOnly))
            m_name = QStringLiteral(":") + QString::fromLatin1(number.readAll().trimmed());
    }
    ~PrivateDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool isReady() const { return m_name.size() > 1; }
    // ":<number>", for DISPLAY.
    const QString& name() const { return m_name; }

    // Runs xdotool on this display; its standard output, or nothing when it failed.
    std::optional<QString> xdotool(const QStringList& arguments) const
    {
        using namespace std::chrono_literals;
        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral("xdotool"), arguments);
        if (!p.waitForStarted())
            return std::nullopt;
        spinUntil([&] { return p.state() == QProcess::NotRunning; }, 20s);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

private:
    QProcess m_server;
    QString m_name;
};

} // namespace tirn::test
