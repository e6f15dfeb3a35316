#pragma once

#include "base/CancellationToken.h"
#include "base/Expected.h"
#include "base/NetworkError.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QHttpMultiPart;

namespace tirn {

struct HttpResponse {
    // 0 when the server answered with bytes that are not an HTTP answer.
    int statusCode = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const;
    bool isSuccess() const { return statusCode >= 200 && statusCode < 300; }
};

using HttpResult = Expected<HttpResponse, NetworkError>;

// The transport failure that a reply's error stands for.
NetworkError::Code networkErrorCode(QNetworkReply::NetworkError e);

// One HTTP session: an idle time-out between packets, a deadline for the whole transfer and a
// bound on the size of an answer.
// A request that passes either fails with `timedOut`, never with `cancelled`; only the
// caller's cancellation token cancels. At most `maxConnectionsPerHost` requests to one host
// are on the wire at a time (the transport alone would open six connections); the others wait
// their turn, in order, within their deadline. Lives on the main thread.
class HttpSession : public QObject {
    Q_OBJECT
public:
    struct Config {
        std::chrono::milliseconds idleTimeout{30000};
        std::chrono::milliseconds resourceTimeout{60000};
        int maxConnectionsPerHost = 4;
        // The most an answer's body may hold; a larger one fails with
        // `dataLengthExceedsMaximum` as soon as it goes past, without being read whole.
        qint64 maxResponseBytes = defaultMaxResponseBytes;
    };
    // Far more than any answer of ours needs (an hour's transcript with the times of every
    // word is a few megabytes), and little enough to stay harmless.
    static constexpr qint64 defaultMaxResponseBytes = 16 * 1024 * 1024;

    explicit HttpSession(Config config, QObject* parent = nullptr);

    const Config& config() const { return m_config; }
    void setResourceTimeout(std::chrono::milliseconds t) { m_config.resourceTimeout = t; }
    void setIdleTimeout(std::chrono::milliseconds t) { m_config.idleTimeout = t; }
    void setMaxResponseBytes(qint64 bytes) { m_config.maxResponseBytes = bytes; }

    // `requestTimeout`, when set, replaces the session's idle time-out for this request.
    QCoro::Task<HttpResult> send(QNetworkRequest request, QByteArray verb, QByteArray body = {},
                                 std::optional<std::chrono::milliseconds> requestTimeout = std::nullopt,
                                 CancellationToken cancel = CancellationToken());
    QCoro::Task<HttpResult> get(QNetworkRequest request, CancellationToken cancel = CancellationToken());
    QCoro::Task<HttpResult> post(QNetworkRequest request, QByteArray body,
                                 CancellationToken cancel = CancellationToken());

    QNetworkAccessManager* manager() const { return m_manager; }
    // Opens a connection (and its TLS session) to `url`'s host for a request that comes in a
    // moment, which then goes out without waiting for the handshakes.
    void connectAhead(const QUrl& url);

Q_SIGNALS:
    // A request's whole body has been handed to its connection: an upload has left.
    void bodySent();

private:
    struct Waiter;
    // False when the deadline passed or the caller cancelled before a turn came.
    QCoro::Task<bool> takeTurn(QString host, std::chrono::milliseconds limit, CancellationToken cancel);
    void endTurn(const QString& host);

    Config m_config;
    QNetworkAccessManager* m_manager;
    QHash<QString, int> m_onTheWire;
    QHash<QString, std::deque<std::shared_ptr<Waiter>>> m_waiting;
};

} // namespace tirn
