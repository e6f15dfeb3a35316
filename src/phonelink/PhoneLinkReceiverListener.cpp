/*
 * Opens the TCP port phones connect to, announces it and wraps accepted sockets in a
 * HelperConnection whose request goes to serve. startListener ends in listenerReady or
 * listenerFailed; a failure drops the socket and tries again after restartDelay if the link is
 * still enabled. m_listener holds the current socket, while m_isRunning says whether it is up.
 */
#include "base/SystemLog.h"
#include "phonelink/HelperConnection.h"
#include "phonelink/HelperLiveTyping.h"
#include "phonelink/PhoneLinkReceiver.h"
#include "platform/ServiceAdvertiser.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// The receiver's listening socket: opened and announced while the link is on, reopened after
// a failure, closed with the announcement when the link goes off.

namespace tirn {

using HelperProtocol::Message;

quint16 PhoneLinkReceiver::listeningPort() const
{
    return m_listener && m_listener->isListening() ? m_listener->serverPort() : 0;
}

void PhoneLinkReceiver::startListener()
{
    // Lets applyEnabled and a late restart timer both call this without opening a second port.
    if (m_listener)
        return;
    auto* listener = new QTcpServer(this);
    // Set before listening, so that dropListener also cleans up after a failed listen.
    m_listener = listener;
    connect(listener, &QTcpServer::newConnection, this, &PhoneLinkReceiver::acceptPending);
    connect(listener, &QTcpServer::acceptError, this, [this, listener](QAbstractSocket::SocketError) {
        // A dropped listener lives on until deleteLater runs; its late errors must not bring down
        // its replacement.
        if (listener == m_listener)
            listenerFailed(listener->errorString());
    });
    if (!listener->listen(QHostAddress::Any, m_options.port)) {
        listenerFailed(listener->errorString());
        return;
    }
    listenerReady();
}

void PhoneLinkReceiver::listenerReady()
{
    // Asked of the socket, since with m_options.port at 0 the system picks the number.
    const quint16 port = listeningPort();
    if (!m_isRunning) {
        m_isRunning = true;
        Q_EMIT isRunningChanged(true);
    }
    systemLog(QStringLiteral("TirnHelper: à l'écoute (port %1)").arg(port));
    ServiceAdvertisement advertisement;
    advertisement.name = QStringLiteral("Tirn Helper — ") + m_helperName;
    advertisement.type = QStringLiteral("_tirn-helper._tcp");
    advertisement.port = port;
    advertisement.txt = {{QStringLiteral("v"), QStringLiteral("1")},
                         {QStringLiteral("name"), m_helperName},
                         {QStringLiteral("id"), m_helperID}};
    m_advertiser->advertise(advertisement);
}

void PhoneLinkReceiver::listenerFailed(const QString& reason)
{
    if (m_isRunning) {
        m_isRunning = false;
        Q_EMIT isRunningChanged(false);
    }
    systemLog(QStringLiteral("TirnHelper: écouteur en échec — ") + reason);
    dropListener();
    QTimer::singleShot(m_options.restartDelay, Qt::PreciseTimer, this, [this] {
        // Checked when the timer fires, because the link may have been switched off during the
        // delay.
        if (m_isEnabled)
            startListener();
    });
}

void PhoneLinkReceiver::dropListener()
{
    // Withdrawn first, so phones are not pointed to a closed port.
    m_advertiser->withdraw();
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
}

void PhoneLinkReceiver::stopListener()
{
    dropListener();
    m_live->endLiveSession();
    if (m_isRunning) {
        m_isRunning = false;
        Q_EMIT isRunningChanged(false);
    }
    closePairingWindow();
}

void PhoneLinkReceiver::acceptPending()
{
    if (!m_listener)
        return;
    // Several connections may be waiting, so the queue is emptied until it gives null.
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        // A bound on what strangers on the network can make us hold open.
        if (m_openConnections >= m_options.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_openConnections;
        auto* connection = new HelperConnection(
            socket, m_options.connectionTimeout,
            [this](HelperConnection* c, const Message& request) { serve(c, request); }, this);
        // Frees the place taken above; the count relies on closed being emitted once per
        // connection.
        connect(connection, &HelperConnection::closed, this, [this] { --m_openConnections; });
    }
}

} // namespace tirn
