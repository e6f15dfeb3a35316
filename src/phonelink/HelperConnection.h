#pragma once

#include "phonelink/HelperProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class QTcpSocket;

namespace tirn {

// One accepted phone connection: it gathers one request frame, hands the decoded message to
// the receiver and sends back the one reply. Whatever happens, it is closed at the latest
// `timeout` after acceptance. Deletes itself once closed. Main thread.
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

    QTcpSocket* m_socket;
    QByteArray m_buffer;
    QTimer m_deadline;
    RequestHandler m_onRequest;
    bool m_requested = false;
    bool m_closed = false;
};

} // namespace tirn
