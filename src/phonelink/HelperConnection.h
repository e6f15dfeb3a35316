#pragma once

#include "phonelink/HelperProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QSocketNotifier;
class QTcpSocket;

namespace tirn {

// One accepted phone connection: it gathers one request frame, hands the decoded message to
// the receiver and sends back the one reply. A phone may shut its write side once the request
// is out: the reply is still sent then. Whatever happens, it is closed at the latest `timeout`
// after acceptance. Deletes itself once closed. Main thread.
class HelperConnection : public QObject {
    Q_OBJECT
public:
    using RequestHandler = std::function<void(HelperConnection* connection, const HelperProtocol::Message& request)>;

    // Takes `socket` over; `onRequest` is called at most once.
    HelperConnection(QTcpSocket* socket, std::chrono::milliseconds timeout, RequestHandler onRequest,
                     QObject* parent = nullptr);
    ~HelperConnection() override;

    // Frames and sends the reply (a reply that cannot be framed closes the connection
    // instead). The connection stays open until the phone closes it or the time is up.
    void reply(const HelperProtocol::Message& message);
    // Closes at once, without a reply.
    void cancel();

Q_SIGNALS:
    // Once, when the connection is closed for whatever reason.
    void closed();

private:
    void readAvailable();
    void peerStoppedWriting();
    void writeAfterReadEnd();

    QTcpSocket* m_socket;
    QByteArray m_buffer;
    QTimer m_deadline;
    RequestHandler m_onRequest;
    // A second descriptor of the same connection: Qt closes its own as soon as the phone's
    // write side ends, and the reply to a request already read goes out through this one.
    int m_replyDescriptor = -1;
    QSocketNotifier* m_writable = nullptr;
    QByteArray m_reply;
    qint64 m_replySent = 0;
    QByteArray m_unsent;
    bool m_readEnded = false;
    bool m_requested = false;
    bool m_replied = false;
    bool m_closed = false;
};

} // namespace tirn
