#include "phonelink/HelperConnection.h"

#include <QSocketNotifier>
#include <QTcpSocket>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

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
    if (m_socket->socketDescriptor() >= 0)
        m_replyDescriptor = ::dup(int(m_socket->socketDescriptor()));
    connect(m_socket, &QTcpSocket::channelBytesWritten, this, [this](int, qint64 bytes) { m_replySent += bytes; });
    connect(m_socket, &QTcpSocket::disconnected, this, &HelperConnection::peerStoppedWriting);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            peerStoppedWriting();
        else
            cancel();
    });
    // Bytes that came with the connection itself.
    QMetaObject::invokeMethod(this, &HelperConnection::readAvailable, Qt::QueuedConnection);
}

HelperConnection::~HelperConnection()
{
    if (m_replyDescriptor >= 0)
        ::close(m_replyDescriptor);
}

void HelperConnection::peerStoppedWriting()
{
    if (m_closed || m_readEnded)
        return;
    m_readEnded = true;
    // What came with the end of the stream is still in Qt's buffer.
    readAvailable();
    if (m_closed)
        return;
    // Half a frame will never be finished; a request being carried out waits for its reply,
    // and what Qt had not sent of a reply yet goes out through the second descriptor.
    if (!m_requested || m_replyDescriptor < 0) {
        cancel();
    } else if (m_replied) {
        m_unsent = m_reply.mid(m_replySent);
        writeAfterReadEnd();
    }
}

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
    m_replied = true;
    m_reply = *frame;
    if (m_readEnded) {
        m_unsent = m_reply;
        writeAfterReadEnd();
        return;
    }
    // A failed send changes nothing: the phone sees no reply and tries again.
    m_socket->write(m_reply);
    m_socket->flush();
}

void HelperConnection::writeAfterReadEnd()
{
    while (!m_unsent.isEmpty()) {
        const ssize_t sent =
            ::send(m_replyDescriptor, m_unsent.constData(), size_t(m_unsent.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!m_writable) {
                m_writable = new QSocketNotifier(m_replyDescriptor, QSocketNotifier::Write, this);
                connect(m_writable, &QSocketNotifier::activated, this, &HelperConnection::writeAfterReadEnd);
            }
            m_writable->setEnabled(true);
            return;
        }
        if (sent <= 0)
            break;
        m_unsent.remove(0, sent);
    }
    // Sent, or the phone is gone: closing the last descriptor ends the connection after the
    // bytes already handed to the system.
    cancel();
}

void HelperConnection::cancel()
{
    if (m_closed)
        return;
    m_closed = true;
    m_deadline.stop();
    if (m_writable)
        m_writable->setEnabled(false);
    if (m_replyDescriptor >= 0) {
        ::close(m_replyDescriptor);
        m_replyDescriptor = -1;
    }
    m_socket->disconnect(this);
    m_socket->abort();
    Q_EMIT closed();
    deleteLater();
}

} // namespace tirn
