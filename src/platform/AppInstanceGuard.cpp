#include "platform/AppInstanceGuard.h"

#include "base/AppPaths.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace tirn {

namespace {
const QByteArray showRequest = QByteArrayLiteral("show\n");
}

AppInstanceGuard::AppInstanceGuard(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath))
{
}

AppInstanceGuard::~AppInstanceGuard() = default;

QString AppInstanceGuard::defaultSocketPath()
{
    const QString dir = AppPaths::tempDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("instance"));
}

bool AppInstanceGuard::handOverToRunningInstance()
{
    if (m_socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    // A local socket answers at once when someone listens; a stale file refuses at once.
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(showRequest);
    const bool sent = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return sent;
}

bool AppInstanceGuard::listen()
{
    if (m_socketPath.isEmpty())
        return false;
    // Only reached when nobody answered: a file left there belongs to a process that died.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one fixed request is understood; anything else is ignored.
                if (socket->readAll().startsWith(showRequest))
                    Q_EMIT activationRequested();
                socket->disconnectFromServer();
            });
        }
    });
    return m_server->listen(m_socketPath);
}

} // namespace tirn
