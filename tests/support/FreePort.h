#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

#include <algorithm>

namespace tirn::test {

// A TCP port that nothing listens on, taken below the range the kernel hands out to sockets
// that ask for any port. Once released, a port of that range may be taken at once by another
// test running alongside (a listener, or the local end of a connection), which would refuse a
// listener the test starts there or answer a connection that must be refused.
inline quint16 freePortOutsideEphemeralRange()
{
    int ephemeralLow = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int low = range.readAll().simplified().split(' ').value(0).toInt(&ok);
        if (ok)
            ephemeralLow = low;
    }
    constexpr int first = 10000;
    const int span = std::max(1, ephemeralLow - first);
    // Processes start apart, so tests running side by side rarely try the same ports.
    static qint64 next = QCoreApplication::applicationPid() * 7919;
    for (int tries = 0; tries < span; ++tries) {
        const auto port = quint16(first + (next++ % span));
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    return 0;
}

} // namespace tirn::test
