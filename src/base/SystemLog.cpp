/*
 * Sends a line to syslog at error level, or to the test sink alone while one is set.
 */
#include "base/SystemLog.h"

#include <syslog.h>

namespace tirn {

namespace {
std::function<void(const QString&)>& testSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}
} // namespace

void systemLog(const QString& line)
{
    if (testSink()) {
        testSink()(line);
        return;
    }
    // The line is passed as an argument to "%s", so a % inside it stays plain text.
    const QByteArray bytes = line.toUtf8();
    ::syslog(LOG_ERR, "%s", bytes.constData());
}

void systemlog_testing::setSink(std::function<void(const QString&)> sink)
{
    testSink() = std::move(sink);
}

} // namespace tirn
