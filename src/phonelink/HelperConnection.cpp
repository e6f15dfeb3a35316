#include "phonelink/HelperConnection.h"

#include <QTcpSocket>

namespace tirn {

namespace {
// One read never takes more than this; a frame is assembled from as many as it needs.
constexpr qint64 kChunk = 131072;
} // namespace

HelperConnection::HelperConnection(QTcpSocket* socket, std::chrono::milliseconds timeout, RequestHandler onRequest,
                                   QObject* parent)
    : QObject(parent), m_socket(socket), m_onRequest(std::move(onRequest))
{
    m_socket->setParent(this);
    // Qt reads no further ahead than one chunk: a phone that floods us fills its own buffers.
    m_socket->setReadBufferSize(kChunk);
    m_deadline.setSingleShot(true);
    // A coarse timer may fire 5 % early: the phone is promised its full 15 seconds.
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &HelperConnection::cancel);
    m_deadline.start(timeout);
    connect(m_socket, &QTcpSocket::readyRead, this, &HelperConnection::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &HelperConnection::cancel);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HelperConnection::cancel);
    // Bytes that came with the connection itself.
    QMetaObject::invokeMethod(this, &HelperConnection::readAvailable, Qt::QueuedConnection);
}

HelperConnection::~HelperConnection() = default;

void HelperConnection::readAvailable()
{
    if (m_closed)
        return;
    while (m_socket->bytesAvailable() > 0) {
        const QByteArray chunk = m_socket->read(kChunk);
        if (chunk.isEmpty())
            break;
        // Only one request per connection: what follows it is read and dropped.
        if (m_requested)
            continue;
        m_buffer.append(chunk);
        auto frame = HelperProtocol::nextFrame(m_buffer);
        if (!frame) {
            cancel();
            return;
        }
        if (frame.value()) {
            m_requested = true;
            m_buffer.clear();
            m_onRequest(this, *frame.value());
            if (m_closed)
                return;
        }
    }
}

void HelperConnection::reply(const HelperProtocol::Message& message)
{
    if (m_closed)
        return;
    const auto frame = HelperProtocol::encodeFrame(message);
    if (!frame) {
        cancel();
        return;
    }
    // A failed send changes nothing: the phone sees no reply and tries again.
    m_socket->write(*frame);
}

void HelperConnection::cancel()
{
    if (m_closed)
        return;
    m_closed = true;
    m_deadline.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    Q_EMIT closed();
    deleteLater();
}

} // namespace tirn
