#pragma once

// Runs a helper program (xclip, xdotool…) while this process's event loop keeps turning, so
// that the program under test goes on serving the display meanwhile.
#include "support/Await.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace tirn::test {

// Its standard output; `input`, when not null, is written to its standard input.
inline QByteArray runProgram(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted())
        return {};
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    spinUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(10));
    return p.readAllStandardOutput();
}

} // namespace tirn::test
