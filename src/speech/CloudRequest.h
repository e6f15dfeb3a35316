#pragma once

#include "base/CancellationToken.h"
#include "base/DebugLog.h"
#include "base/Expected.h"
#include "base/Failure.h"
#include "core/HttpSession.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn::cloud_request {

// Each transfer may wait this long between packets; the session bounds the whole transfer.
inline constexpr std::chrono::milliseconds requestTimeout{300000};

// Sends through the shared transcription session with the request time-out above. A
// transfer that runs out of time fails with `timedOut`, never with `cancelled`.
QCoro::Task<HttpResult> send(QNetworkRequest request, QByteArray verb, QByteArray body = {},
                             CancellationToken cancel = CancellationToken());

struct UploadName {
    QString fileName;  // "audio.wav", …
    QString mediaType; // "audio/wav", …
};
UploadName audioUploadNameAndMime(const QString& extension);
// Extensions of uncompressed audio (lower case).
const QSet<QString>& audioUploadExtensionsPCM();

// A failure where the request never reached the server, so sending it again is safe.
bool isTransientNetworkError(const Failure& failure);
// Statuses by which a provider refuses the dictionary vocabulary.
const QSet<int>& vocabularyRefusalStatuses();

// Success for a status from 200 to 299; otherwise `serverError` with the status and the
// provider's message.
Expected<void, APIError> validateHTTPResponse(const HttpResponse& response);
// The provider's own error message in a JSON error body, if it has one.
std::optional<QString> serverErrorFromBody(const QByteArray& body);

// Transport failures become failures; HTTP answers are validated.
Expected<HttpResponse, Failure> checkedResponse(HttpResult result);

// `send` with a time-out of the request's own, its answer checked by `checkedResponse`.
// Every argument is taken by value, so a retry wrapper may call it again.
QCoro::Task<Expected<HttpResponse, Failure>> sendChecked(QNetworkRequest request, QByteArray verb, QByteArray body,
                                                         std::chrono::milliseconds timeout, CancellationToken cancel);

// Deletes the file, ignoring errors.
void removeTemporaryFile(const std::optional<QString>& path);

// The timing lines of an upload: `bodyBytes` sent, `elapsedMs` measured from just before it.
void logUploadFinished(qint64 bodyBytes, qint64 elapsedMs, const QUrl& endpoint);
void logUploadFailed(qint64 bodyBytes, qint64 elapsedMs, const Failure& failure);

// Suspends for `duration`, returning early when `cancel` fires. Returns whether it slept
// the whole time.
QCoro::Task<bool> sleepUnlessCancelled(std::chrono::milliseconds duration, CancellationToken cancel);

void logRetry(const Failure& failure);
void logVocabularyRefusal(const QString& provider, const APIError& error);

template <typename T>
using Operation = std::function<QCoro::Task<Expected<T, Failure>>()>;

// Runs `operation`; when it fails before reaching the server, waits 0.4 s and runs it once
// more. Cancellation is honoured before and after the pause.
template <typename T>
QCoro::Task<Expected<T, Failure>> withSingleRetry(Operation<T> operation,
                                                  CancellationToken cancel = CancellationToken())
{
    Expected<T, Failure> first = co_await operation();
    if (first.has_value() || !isTransientNetworkError(first.error()))
        co_return first;
    if (cancel.isCancelled())
        co_return unexpected(Failure::cancelled());
    logRetry(first.error());
    co_await sleepUnlessCancelled(std::chrono::milliseconds(400), cancel);
    if (cancel.isCancelled())
        co_return unexpected(Failure::cancelled());
    co_return co_await operation();
}

template <typename T>
using VocabularyOperation = std::function<QCoro::Task<Expected<T, Failure>>(bool includeVocabulary)>;

// Runs `operation` with the vocabulary; when the provider refuses a request that carried it
// (400, 415, 422), runs it once more without.
template <typename T>
QCoro::Task<Expected<T, Failure>> retryWithoutVocabularyIfRefused(QString provider, bool carriesVocabulary,
                                                                  VocabularyOperation<T> operation)
{
    Expected<T, Failure> first = co_await operation(true);
    if (first.has_value() || !carriesVocabulary)
        co_return first;
    const APIError* api = first.error().apiError();
    if (!api || api->kind() != APIError::Kind::serverError
        || !vocabularyRefusalStatuses().contains(int(api->statusCode())))
        co_return first;
    logVocabularyRefusal(provider, *api);
    co_return co_await operation(false);
}

} // namespace tirn::cloud_request
