#include "core/HttpSession.h"

#include "base/WorkerPool.h"
#include "platform/TcpConnections.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

namespace tirn {

NetworkError::Code networkErrorCode(QNetworkReply::NetworkError e)
{
    using C = NetworkError::Code;
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
        return C::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
        return C::networkConnectionLost;
    case QNetworkReply::HostNotFoundError:
        return C::cannotFindHost;
    case QNetworkReply::TimeoutError:
        return C::timedOut;
    case QNetworkReply::OperationCanceledError:
        return C::cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return C::secureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return C::notConnectedToInternet;
    case QNetworkReply::ProxyConnectionClosedError:
        return C::networkConnectionLost;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownNetworkError:
        return C::networkConnectionLost;
    case QNetworkReply::ContentReSendError:
        return C::networkConnectionLost; // see OneShotBody
    default:
        return C::unknown;
    }
}

namespace {

// A body that can be read once. The transport resends a request on its own when the
// connection drops before the answer, which for an upload means a second copy the caller
// never asked for; a body that cannot be rewound turns that into a failure the caller sees,
// so the callers' own retry rules are the only ones.
// (Not a QBuffer: the transport recognises those and rewinds their bytes itself.)
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_pos >= m_data.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = qMin(max, qint64(m_data.size()) - m_pos);
        if (n <= 0)
            return m_pos >= m_data.size() ? -1 : 0;
        memcpy(out, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

bool carriesBody(const QByteArray& verb)
{
    return verb != "GET" && verb != "HEAD";
}

quint16 portOf(const QUrl& url)
{
    return quint16(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

// The transport keeps one pool of connections per scheme, host and port.
QString hostKey(const QUrl& url)
{
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
        + QString::number(portOf(url));
}

} // namespace

struct HttpSession::Waiter {
    QPromise<bool> promise;
    bool settled = false;

    Waiter() { promise.start(); }
    void settle(bool granted)
    {
        if (settled)
            return;
        settled = true;
        promise.addResult(granted);
        promise.finish();
    }
};

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

HttpSession::HttpSession(Config config, QObject* parent)
    : QObject(parent), m_config(config), m_manager(new QNetworkAccessManager(this))
{
    // Nothing is cached locally; redirects are followed only when they stay as safe.
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

void HttpSession::connectAhead(const QUrl& url)
{
    const bool tls = url.scheme() == QLatin1String("https");
    if (url.host().isEmpty() || (!tls && url.scheme() != QLatin1String("http")))
        return;
    // What QNetworkAccessManager::connectToHost does, but with the reply in hand: it goes once
    // the connection is made (or has failed) rather than staying for the manager's life.
    QUrl address;
    address.setScheme(tls ? QStringLiteral("preconnect-https") : QStringLiteral("preconnect-http"));
    address.setHost(url.host());
    address.setPort(url.port(tls ? 443 : 80));
    QNetworkRequest request(address);
    // HTTP/2 stays allowed, as for the requests, so that they find this connection for theirs.
    if (tls) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setAllowedNextProtocols(
            {QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
        request.setSslConfiguration(configuration);
    }
    QNetworkReply* reply = m_manager->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

QCoro::Task<bool> HttpSession::takeTurn(QString host, std::chrono::milliseconds limit, CancellationToken cancel)
{
    if (m_onTheWire.value(host) < m_config.maxConnectionsPerHost && !m_waiting.contains(host)) {
        ++m_onTheWire[host];
        co_return true;
    }
    auto waiter = std::make_shared<Waiter>();
    m_waiting[host].push_back(waiter);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &deadline, [waiter] { waiter->settle(false); });
    deadline.start(limit);
    const auto cancelConnection = cancel.onCancel(&deadline, [waiter] { waiter->settle(false); });
    QFuture<bool> turn = waiter->promise.future();
    const bool granted = co_await turn;
    QObject::disconnect(cancelConnection);
    if (!granted) {
        auto& queue = m_waiting[host];
        queue.erase(std::remove(queue.begin(), queue.end(), waiter), queue.end());
        if (queue.empty())
            m_waiting.remove(host);
    }
    co_return granted;
}

void HttpSession::endTurn(const QString& host)
{
    // The turn passes straight to the first request still waiting.
    auto queue = m_waiting.find(host);
    while (queue != m_waiting.end() && !queue->empty()) {
        const std::shared_ptr<Waiter> next = queue->front();
        queue->pop_front();
        if (!next->settled) {
            next->settle(true);
            if (queue->empty())
                m_waiting.erase(queue);
            return;
        }
    }
    if (queue != m_waiting.end())
        m_waiting.erase(queue);
    if (--m_onTheWire[host] <= 0)
        m_onTheWire.remove(host);
}

QCoro::Task<HttpResult> HttpSession::send(QNetworkRequest request, QByteArray verb, QByteArray body,
                                          std::optional<std::chrono::milliseconds> requestTimeout,
                                          CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return unexpected(NetworkError{NetworkError::Code::cancelled, {}});

    // The whole-transfer deadline counts the wait for a turn as well.
    QElapsedTimer sinceStart;
    sinceStart.start();
    const QString host = hostKey(request.url());
    const std::chrono::milliseconds turnLimit = m_config.resourceTimeout;
    const bool turn = co_await takeTurn(host, turnLimit, cancel);
    if (!turn) {
        if (cancel.isCancelled())
            co_return unexpected(NetworkError{NetworkError::Code::cancelled, {}});
        co_return unexpected(NetworkError{NetworkError::Code::timedOut, {}});
    }
    QPointer<HttpSession> self(this);
    auto turnEnds = qScopeGuard([self, host] {
        if (self)
            self->endTurn(host);
    });
    const auto remaining = std::max(std::chrono::milliseconds(0),
                                    m_config.resourceTimeout - std::chrono::milliseconds(sinceStart.elapsed()));
    const quint16 peerPort = portOf(request.url());

    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt asks for compressed answers itself and decodes them; setting the header by hand
    // would hand the caller compressed bytes.

    QIODevice* buffer = nullptr;
    if (carriesBody(verb)) {
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        request.setHeader(QNetworkRequest::ContentLengthHeader, qint64(body.size()));
        buffer = new OneShotBody(body);
    } else {
        auto* plain = new QBuffer;
        plain->setData(body);
        plain->open(QIODevice::ReadOnly);
        buffer = plain;
    }
    QPointer<QNetworkReply> reply = m_manager->sendCustomRequest(request, verb, buffer);
    buffer->setParent(reply);

    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(remaining);

    QTimer idle;
    idle.setSingleShot(true);
    const auto idleLimit = requestTimeout.value_or(m_config.idleTimeout);
    QObject::connect(&idle, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    idle.start(idleLimit);
    const auto restartIdle = [&idle, idleLimit] { idle.start(idleLimit); };
    bool tooLarge = false;
    const qint64 maxBytes = m_config.maxResponseBytes;
    // What the answer holds once decoded counts, not only what the wire carried: a compressed
    // answer grows as it is read.
    const auto checkSize = [&tooLarge, reply, maxBytes](qint64 announced) {
        if (!tooLarge && reply && (announced > maxBytes || reply->bytesAvailable() > maxBytes)) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [checkSize](qint64 got, qint64 total) { checkSize(std::max(got, total)); });
    QObject::connect(reply, &QIODevice::readyRead, reply, [checkSize] { checkSize(0); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &idle, restartIdle);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &idle, restartIdle);
    // Once the connection carries bytes, the rest of this body and every later request on it
    // leave without waiting for the server's delayed acknowledgement. That comes before anyone
    // hears that the body has left: what they then do on this thread (the screens' work) would
    // otherwise hold the body's last bytes back until it is over.
    bool lowDelaySet = false;
    QObject::connect(reply, &QNetworkReply::uploadProgress, &idle,
                     [this, &lowDelaySet, peerPort](qint64 sent, qint64 total) {
                         if (sent > 0 && !lowDelaySet) {
                             lowDelaySet = true;
                             tcp_connections::disableNagle(peerPort);
                         }
                         if (total > 0 && sent >= total)
                             Q_EMIT bodySent();
                     });
    // The transport reports a body as sent once the kernel holds it, which on a slow link can
    // be long before the bytes leave: the bytes that the connection itself moves count too.
    QTimer wire;
    quint64 moved = tcp_connections::bytesMoved(peerPort);
    QObject::connect(&wire, &QTimer::timeout, &idle, [&moved, &idle, idleLimit, peerPort] {
        const quint64 now = tcp_connections::bytesMoved(peerPort);
        if (now != moved) {
            moved = now;
            idle.start(idleLimit);
        }
    });
    wire.start(std::max(std::chrono::milliseconds(20), idleLimit / 4));

    const auto cancelConnection = cancel.onCancel(reply, [reply] {
        if (reply)
            reply->abort();
    });

    co_await qCoro(reply.data()).waitForFinished();
    QObject::disconnect(cancelConnection);
    deadline.stop();
    idle.stop();
    wire.stop();

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(), [](QNetworkReply* r) {
        if (r)
            r->deleteLater();
    });

    if (tooLarge)
        co_return unexpected(NetworkError{NetworkError::Code::dataLengthExceedsMaximum, {}});
    if (timedOut)
        co_return unexpected(NetworkError{NetworkError::Code::timedOut, {}});
    if (cancel.isCancelled())
        co_return unexpected(NetworkError{NetworkError::Code::cancelled, {}});

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // The connection stays open for later requests. Looking through the process's sockets is
    // left to a worker: the answer's caller (a dictation's paste) does not wait behind it.
    if (status.isValid())
        (void)QtConcurrent::run(&workerPool(), [peerPort] { tcp_connections::disableNagle(peerPort); });
    // A reply that finished well without a status was not an HTTP answer. (Bytes that are not
    // HTTP on an HTTP connection cannot be told from a dropped connection: the transport
    // reports both as "connection closed".)
    if (error == QNetworkReply::NoError && !status.isValid())
        co_return HttpResponse{};
    // Codes below 100 are transport failures; the others describe an HTTP answer, which the
    // caller reads from its status.
    const bool transportFailure = error != QNetworkReply::NoError && int(error) < 100;
    if (!status.isValid())
        co_return unexpected(NetworkError{networkErrorCode(error), reply->errorString()});
    // The server had begun its answer and stopped before its end: the network carried it,
    // the server cut it short.
    if (transportFailure)
        co_return unexpected(NetworkError{NetworkError::Code::badServerResponse,
                                          QStringLiteral("answer cut short: ") + reply->errorString()});

    HttpResponse response;
    response.statusCode = status.toInt();
    response.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    co_return response;
}

QCoro::Task<HttpResult> HttpSession::get(QNetworkRequest request, CancellationToken cancel)
{
    return send(std::move(request), QByteArrayLiteral("GET"), {}, std::nullopt, std::move(cancel));
}

QCoro::Task<HttpResult> HttpSession::post(QNetworkRequest request, QByteArray body, CancellationToken cancel)
{
    return send(std::move(request), QByteArrayLiteral("POST"), std::move(body), std::nullopt, std::move(cancel));
}

} // namespace tirn
