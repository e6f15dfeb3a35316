/*
 * Carries HTTP requests to the cloud services through one shared session and turns the answers
 * into values or failures. A checked request passes from the session to the status test, and a
 * refused one has its JSON body searched for the provider's message. The retry templates of the
 * header rest on the classifiers here: one tells which transport errors merit a second try, the
 * other which statuses suggest a refused vocabulary. The rest serves uploads: names and media
 * types, a cancellable pause, clean-up and log lines.
 */
#include "speech/CloudRequest.h"

#include "base/TimerTimeout.h"
#include "core/APINetworkClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace tirn::cloud_request {

QCoro::Task<HttpResult> send(QNetworkRequest request, QByteArray verb, QByteArray body, CancellationToken cancel)
{
    // The result comes back as the session gives it: an HTTP error status is still a result here,
    // and the caller has to check it, for instance with `checkedResponse`.
    co_return co_await APINetworkClient::shared().transcriptionSession().send(
        std::move(request), std::move(verb), std::move(body), requestTimeout, std::move(cancel));
}

UploadName audioUploadNameAndMime(const QString& extension)
{
    // Expects the extension without its dot: "WAV" gives "audio.wav", while ".wav" matches nothing
    // and falls through to the last line.
    const QString ext = extension.toLower();
    if (ext == QLatin1String("wav") || ext == QLatin1String("wave"))
        return {QStringLiteral("audio.wav"), QStringLiteral("audio/wav")};
    if (ext == QLatin1String("mp3"))
        return {QStringLiteral("audio.mp3"), QStringLiteral("audio/mpeg")};
    if (ext == QLatin1String("flac"))
        return {QStringLiteral("audio.flac"), QStringLiteral("audio/flac")};
    if (ext == QLatin1String("ogg") || ext == QLatin1String("oga"))
        return {QStringLiteral("audio.ogg"), QStringLiteral("audio/ogg")};
    if (ext == QLatin1String("webm"))
        return {QStringLiteral("audio.webm"), QStringLiteral("audio/webm")};
    if (ext == QLatin1String("mp4"))
        return {QStringLiteral("audio.mp4"), QStringLiteral("audio/mp4")};
    // Takes "m4a" and whatever was not matched above, the empty extension included, so the caller
    // gets a usable name in every case. It shares its media type with mp4 but keeps its own file
    // name.
    return {QStringLiteral("audio.m4a"), QStringLiteral("audio/mp4")};
}

const QSet<QString>& audioUploadExtensionsPCM()
{
    // Lookups are case-sensitive, so an extension must be lowered before it is sought here.
    static const QSet<QString> set = {QStringLiteral("wav"),  QStringLiteral("wave"), QStringLiteral("aif"),
                                      QStringLiteral("aiff"), QStringLiteral("aifc"), QStringLiteral("caf"),
                                      QStringLiteral("pcm"),  QStringLiteral("au"),   QStringLiteral("snd"),
                                      QStringLiteral("raw")};
    return set;
}

bool isTransientNetworkError(const Failure& failure)
{
    // A failure of another kind, such as an HTTP error status, has no network error and is not
    // retried.
    const NetworkError* n = failure.networkError();
    if (!n)
        return false;
    switch (n->code) {
    case NetworkError::Code::networkConnectionLost:
    case NetworkError::Code::cannotConnectToHost:
    case NetworkError::Code::cannotFindHost:
    case NetworkError::Code::secureConnectionFailed:
        return true;
    // A time-out ends here too: the server may already have worked on the request, so
    // `withSingleRetry` returns that failure at once.
    default:
        return false;
    }
}

const QSet<int>& vocabularyRefusalStatuses()
{
    // Other statuses, such as 401 for a bad key or 429 for too many requests, would not be cured
    // by dropping the vocabulary, so `retryWithoutVocabularyIfRefused` returns them unchanged.
    static const QSet<int> set = {400, 415, 422};
    return set;
}

Expected<void, APIError> validateHTTPResponse(const HttpResponse& response)
{
    // Without a real status there was no usable HTTP answer. Tested first, so that a status of 0
    // is not reported as a server error.
    if (response.statusCode <= 0)
        return unexpected(APIError::invalidResponse());
    if (response.isSuccess())
        return {};
    // The message is optional: with a body that is not JSON, the failure still carries its status.
    return unexpected(APIError::serverError(response.statusCode, serverErrorFromBody(response.body)));
}

std::optional<QString> serverErrorFromBody(const QByteArray& body)
{
    // Text that does not parse gives a null document, which is not an object, so an HTML error
    // page ends here as well as a JSON array.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // The common envelope {"error": {"message": …}} first.
    const QJsonValue error = o.value(QStringLiteral("error"));
    // An error object without a string message does not end the search: {"error": {"code": 1},
    // "message": "x"} still yields "x" from the last test.
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QStringLiteral("message"));
        if (message.isString())
            return message.toString();
    }
    if (o.value(QStringLiteral("err_msg")).isString())
        return o.value(QStringLiteral("err_msg")).toString();
    // The plain string form comes after "err_msg": {"error": "a", "err_msg": "b"} yields "b".
    if (error.isString())
        return error.toString();
    const QJsonValue detail = o.value(QStringLiteral("detail"));
    if (detail.isString())
        return detail.toString();
    if (detail.isObject() && detail.toObject().value(QStringLiteral("message")).isString())
        return detail.toObject().value(QStringLiteral("message")).toString();
    // A list of validation errors is joined into one line: [{"msg": "a"}, {"msg": "b"}] gives "a ·
    // b". Objects without a string "msg" are skipped, but a single item that is not an object
    // discards the whole list, and the search goes on to "message".
    if (detail.isArray()) {
        QStringList messages;
        bool allObjects = true;
        for (const QJsonValue& item : detail.toArray()) {
            if (!item.isObject()) {
                allObjects = false;
                break;
            }
            const QJsonValue msg = item.toObject().value(QStringLiteral("msg"));
            if (msg.isString())
                messages.append(msg.toString());
        }
        if (allObjects && !messages.isEmpty())
            return messages.join(QStringLiteral(" · "));
    }
    if (o.value(QStringLiteral("message")).isString())
        return o.value(QStringLiteral("message")).toString();
    return std::nullopt;
}

Expected<HttpResponse, Failure> checkedResponse(HttpResult result)
{
    // The transport error must be handled first, since the validation below dereferences the
    // result.
    if (!result)
        return unexpected(Failure(result.error()));
    if (auto valid = validateHTTPResponse(*result); !valid)
        return unexpected(Failure(valid.error()));
    // Moved out of the local result, so that a large body is not copied.
    return std::move(result).value();
}

QCoro::Task<Expected<HttpResponse, Failure>> sendChecked(QNetworkRequest request, QByteArray verb, QByteArray body,
                                                         std::chrono::milliseconds timeout, CancellationToken cancel)
{
    co_return checkedResponse(co_await APINetworkClient::shared().transcriptionSession().send(
        std::move(request), std::move(verb), std::move(body), timeout, std::move(cancel)));
}

void removeTemporaryFile(const std::optional<QString>& path)
{
    // An absent or empty path means there was no temporary file. The result of the removal is
    // ignored, so a file already gone does no harm.
    if (path && !path->isEmpty())
        QFile::remove(*path);
}

void logUploadFinished(qint64 bodyBytes, qint64 elapsedMs, const QUrl& endpoint)
{
    const qint64 kib = bodyBytes / 1024;
    // Computed from whole KiB: 2,048,000 bytes in 500 ms are 2000 KiB, hence 4000 per second.
    // Below one millisecond the rate is given as 0 rather than dividing by zero.
    const qint64 rate = elapsedMs >= 1 ? qint64(double(kib) / (double(elapsedMs) / 1000.0)) : 0;
    const QString host = endpoint.host(QUrl::FullyEncoded);
    // Only the host is logged, not the path or the query. It is appended after the numbers are
    // filled in, so its text is not read as a place marker.
    debugLog(QStringLiteral("APP upload: %1 Ko en %2 ms (~%3 Ko/s) → ").arg(kib).arg(elapsedMs).arg(rate)
                 + (host.isEmpty() ? QStringLiteral("?") : host),
             QStringLiteral("FLOW"));
}

void logUploadFailed(qint64 bodyBytes, qint64 elapsedMs, const Failure& failure)
{
    // Concatenated, not formatted: the description is outside text and may hold "%1".
    debugLog(QStringLiteral("APP upload ÉCHOUÉ après ") + QString::number(elapsedMs) + QStringLiteral(" ms (")
                 + QString::number(bodyBytes / 1024) + QStringLiteral(" Ko envoyés) : ") + failure.logDescription(),
             QStringLiteral("FLOW"));
}

QCoro::Task<bool> sleepUnlessCancelled(std::chrono::milliseconds duration, CancellationToken cancel)
{
    // A token that has already fired ends the wait before a timer is made.
    if (cancel.isCancelled())
        co_return false;
    QTimer timer;
    timer.setSingleShot(true);
    // The default coarse timer may be off by about 5 percent; the precise one aims at the
    // millisecond.
    timer.setTimerType(Qt::PreciseTimer);
    // A cancellation fires the timer at once, so the wait ends early without an error.
    const auto connection = cancel.onCancel(&timer, [&timer] { timer.start(0); });
    timer.start(duration);
    TimerTimeout timeout(timer);
    co_await timeout;
    // The handler refers to the local timer, so it is removed before the coroutine ends and the
    // timer goes with it.
    QObject::disconnect(connection);
    // The end of the pause and a cancellation wake the coroutine through the same timer, so the
    // token has to be asked which it was. With a pause of 400 ms cancelled after 100, the wait
    // ends at about 100 and returns false.
    co_return !cancel.isCancelled();
}

void logRetry(const Failure& failure)
{
    // Written by `withSingleRetry` before its pause, so the line announces a second try that a
    // cancellation may still prevent.
    debugLog(QStringLiteral("APP réseau: ") + failure.logDescription()
                 + QStringLiteral(" — la requête n'a jamais atteint le serveur → 1 réessai"),
             QStringLiteral("FLOW"));
}

void logVocabularyRefusal(const QString& provider, const APIError& error)
{
    // The provider may have given no message; the status is logged in either case. The text is
    // joined rather than formatted, because a provider's message may contain "%1".
    const QString message = error.message().value_or(QStringLiteral("sans message"));
    debugLog(QStringLiteral("APP ") + provider + QStringLiteral(": requête REFUSÉE (")
                 + QString::number(error.statusCode()) + QStringLiteral(": ") + message
                 + QStringLiteral(") avec le vocabulaire du dictionnaire → nouvel essai SANS dictionnaire"),
             QStringLiteral("FLOW"));
}

} // namespace tirn::cloud_request
