#include "core/HttpSession.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

namespace tirn {

NetworkError::Code networkErrorCode(QNetworkReply::NetworkError e)
{
    using C = NetworkError::Code;
    switch (e) {
    case QNetworkReply::ConnectionRefusedError: return C::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError: return C::networkConnectionLost;
    case QNetworkReply::HostNotFoundError: return C::cannotFindHost;
    case QNetworkReply::TimeoutError: return C::timedOut;
    case QNetworkReply::OperationCanceledError: return C::cancelled;
    case QNetworkReply::SslHandshakeFailedError: return C::secureConnectionFailed;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError: return C::notConnectedToInternet;
    case QNetworkReply::ProxyConnectionClosedError: return C::networkConnectionLost;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::UnknownNetworkError: return C::networkConnectionLost;
    case QNetworkReply::ContentReSendError: return C::networkConnectionLost; // see OneShotBody
    default: return C::unknown;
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

} // namespace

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

QCoro::Task<HttpResult> HttpSession::send(QNetworkRequest request, QByteArray verb, QByteArray body,
                                          std::optional<std::chrono::milliseconds> requestTimeout,
                                          CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return unexpected(NetworkError{NetworkError::Code::cancelled, {}});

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
    deadline.start(m_config.resourceTimeout);

    QTimer idle;
    idle.setSingleShot(true);
    const auto idleLimit = requestTimeout.value_or(m_config.idleTimeout);
    QObject::connect(&idle, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    idle.start(idleLimit);
    const auto restartIdle = [&idle, idleLimit] { idle.start(idleLimit); };
    QObject::connect(reply, &QNetworkReply::downloadProgress, &idle, restartIdle);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &idle, restartIdle);

    const auto cancelConnection = cancel.onCancel(reply, [reply] {
        if (reply)
            reply->abort();
    });

    co_await qCoro(reply.data()).waitForFinished();
    QObject::disconnect(cancelConnection);
    deadline.stop();
    idle.stop();

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply.data(), [](QNetworkReply* r) {
        if (r)
            r->deleteLater();
    });

    if (timedOut)
        co_return unexpected(NetworkError{NetworkError::Code::timedOut, {}});
    if (cancel.isCancelled())
        co_return unexpected(NetworkError{NetworkError::Code::cancelled, {}});

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Codes below 100 are transport failures (including a connection dropped mid-answer);
    // the others describe an HTTP answer, which the caller reads from its status.
    const bool transportFailure = error != QNetworkReply::NoError && int(error) < 100;
    if (transportFailure || !status.isValid()) {
        NetworkError ne{networkErrorCode(error), reply->errorString()};
        if (error == QNetworkReply::NoError)
            ne.code = NetworkError::Code::badServerResponse;
        co_return unexpected(ne);
    }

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
