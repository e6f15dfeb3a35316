/*
 * Talks to transcription providers that take a job and deliver the text later. The two request
 * helpers turn HTTP answers into a value or a failure, and the clock, pause and error-sorting
 * helpers serve the loop in `pollJob`. When a wait fails with the job still running,
 * `abandonRunningJob` starts the stop request and then books the spend. Job state arrives with
 * each call; only the stop session is shared between jobs.
 */
#include "speech/TranscriptionJob.h"

#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/WorkerPool.h"
#include "core/HttpSession.h"
#include "core/UsageTracker.h"
#include "speech/CloudEndpoints.h"
#include "speech/JsonAnswer.h"
#include "speech/UploadCompression.h"

#include <QUrl>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace tirn {

using namespace std::chrono_literals;

namespace {

const QString flowTag = QStringLiteral("FLOW");

// The stop request must outlive the dictation that abandoned the job, so it travels on a
// session that nobody cancels.
HttpSession& stopSession()
{
    static HttpSession* session = new HttpSession({20s, 60s}); // lives for the whole process
    return *session;
}

} // namespace

QCoro::Task<Expected<QString, Failure>> TranscriptionJob::sendForTextMember(QNetworkRequest request, QByteArray body,
                                                                            std::chrono::milliseconds timeout,
                                                                            QString member, CancellationToken cancel)
{
    const Expected<HttpResponse, Failure> response = co_await cloud_request::sendChecked(
        std::move(request), QByteArrayLiteral("POST"), std::move(body), timeout, cancel);
    if (!response)
        co_return unexpected(response.error());
    bool ok = true;
    const std::optional<QJsonObject> answer = json_answer::object(response->body);
    const std::optional<QString> value = answer ? json_answer::string(*answer, member, ok) : std::nullopt;
    // An answer that is no JSON object leaves `value` empty without touching `ok`, so both must be
    // tested. Only presence is tested here; `jobStopRequest` has its own check for an empty id.
    if (!ok || !value)
        co_return unexpected(Failure(APIError::decodingFailed()));
    co_return *value;
}

QCoro::Task<Expected<QJsonObject, Failure>> TranscriptionJob::fetchStatus(QNetworkRequest request,
                                                                          CancellationToken cancel)
{
    const Expected<HttpResponse, Failure> response =
        co_await cloud_request::sendChecked(std::move(request), QByteArrayLiteral("GET"), {}, 30s, cancel);
    if (!response)
        co_return unexpected(response.error());
    const std::optional<QJsonObject> answer = json_answer::object(response->body);
    if (!answer)
        co_return unexpected(Failure(APIError::decodingFailed()));
    co_return *answer;
}

std::chrono::milliseconds TranscriptionJob::pauseAfterCycle(int n)
{
    // With checks that take no time and the default deadline of 80 seconds, checks fall at 0, 1,
    // 2, 5, 8 and 11 seconds, then every 5 seconds up to 76; the wake-up at 81 finds the deadline
    // passed and makes no further check.
    if (n <= 2)
        return 1s;
    if (n <= 5)
        return 3s;
    return 5s;
}

const QSet<int>& TranscriptionJob::transientPollStatuses()
{
    static const QSet<int> set = {404, 408, 429};
    return set;
}

bool TranscriptionJob::isPassingTrouble(const Failure& failure)
{
    // A cancelled check counts as passing too; if the dictation itself was cancelled, the pause
    // that follows in `pollJob` reports it.
    const APIError* api = failure.apiError();
    if (!api)
        return true; // a transport failure, or the cancellation of one status request
    // Other API errors, such as an answer that could not be decoded, end the wait at once. Of the
    // server errors, 503 is tried again and 401 is not.
    if (api->kind() != APIError::Kind::serverError)
        return false;
    const qint64 status = api->statusCode();
    return transientPollStatuses().contains(int(status)) || (status >= 500 && status <= 599);
}

qint64 TranscriptionJob::nowMs(const JobTiming& timing)
{
    if (timing.monotonicMs)
        return timing.monotonicMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// `timing` is held by reference across the suspension, so the caller must keep it alive until the
// task ends; `pollJob` does, as it owns its copy and awaits this.
QCoro::Task<bool> TranscriptionJob::pause(const JobTiming& timing, std::chrono::milliseconds duration,
                                          CancellationToken cancel)
{
    if (timing.pause)
        co_return co_await timing.pause(duration, cancel);
    co_return co_await cloud_request::sleepUnlessCancelled(duration, cancel);
}

// `pollJob` forgets the last network error after a check that got through, so the line names one
// only when the latest check ran into trouble.
void TranscriptionJob::logDeadline(const QString& providerName, double deadlineSeconds,
                                   const std::optional<Failure>& lastNetworkError)
{
    QString line = QStringLiteral("APP ") + providerName + QStringLiteral(": job non terminé après ")
        + QString::number(qint64(deadlineSeconds)) + QStringLiteral(" s");
    if (lastNetworkError)
        line += QStringLiteral(" (dernier échec réseau : ") + lastNetworkError->logDescription() + QStringLiteral(")");
    debugLog(line, flowTag);
}

std::optional<QNetworkRequest> TranscriptionJob::jobStopRequest(TranscriptionProvider provider, const QString& jobId,
                                                                const QString& apiKey)
{
    // Encoded so that the id stays one path segment: `a/b` becomes `a%2Fb`.
    const QString id = QString::fromLatin1(QUrl::toPercentEncoding(jobId));
    QUrl url;
    QByteArray authorization;
    switch (provider) {
    case TranscriptionProvider::assemblyai:
        url = CloudEndpoints::url(provider, QStringLiteral("/v2/transcript/") + id);
        authorization = apiKey.toUtf8();
        break;
    case TranscriptionProvider::speechmatics:
        url = CloudEndpoints::url(provider, QStringLiteral("/v2/jobs/") + id + QStringLiteral("?force=true"));
        authorization = QByteArrayLiteral("Bearer ") + apiKey.toUtf8();
        break;
    default:
        return std::nullopt;
    }
    // An empty id would leave a path that names no single job, so no request is built.
    if (jobId.isEmpty() || !url.isValid() || url.isEmpty())
        return std::nullopt;
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", authorization);
    return request;
}

QCoro::Task<> TranscriptionJob::sendJobStop(QNetworkRequest request, QString providerName, QString jobId)
{
    const CancellationToken never; // named: a default-argument temporary would be destroyed twice by GCC 12
    const HttpResult result =
        co_await stopSession().send(std::move(request), QByteArrayLiteral("DELETE"), {}, 20s, never);
    const QString prefix = QStringLiteral("APP ") + providerName + QStringLiteral(": arrêt du job ") + jobId;
    if (result)
        debugLog(prefix + QStringLiteral(" → HTTP ")
                     + QString::number(result->statusCode > 0 ? result->statusCode : -1),
                 flowTag);
    else
        debugLog(prefix + QStringLiteral(" impossible : ") + result.error().description(true), flowTag);
}

QCoro::Task<> TranscriptionJob::recordUsage(TranscriptionProvider provider, QString model, QString recording,
                                            double surchargePerMinute)
{
    // Named: GCC 12 destroys a temporary of a co_await expression twice.
    QFuture<double> reading = QtConcurrent::run(&workerPool(), cloud_request::audioDurationSeconds, recording);
    const double seconds = co_await reading;
    UsageTracker::shared().recordTranscription(provider, model, seconds, surchargePerMinute);
}

QCoro::Task<> TranscriptionJob::abandonRunningJob(TranscriptionJobContext job, JobSpendRecorder recordSpend)
{
    // A missing flag counts as not running, and a fresh context starts with false, so a failure
    // before the wait began is neither stopped nor billed here.
    if (!job.jobRunning || !*job.jobRunning)
        co_return;
    const std::optional<QNetworkRequest> stop = jobStopRequest(job.provider, job.jobId, job.apiKey);
    debugLog(
        QStringLiteral("APP ") + job.providerName + QStringLiteral(": dictée abandonnée alors que le job ") + job.jobId
            + QStringLiteral(" tournait — demande d'arrêt/suppression + dépense enregistrée (le fournisseur facture "
                             "un job accepté)"),
        flowTag);
    if (stop) {
        // Not awaited: the coroutine runs on by itself and frees itself when it ends.
        startDetached(sendJobStop(*stop, job.providerName, job.jobId));
    }
    // The spend is booked even when no stop request could be built. The stop was started first, so
    // reading the recording's length does not hold it back.
    if (recordSpend)
        co_await recordSpend(job.provider, job.model, job.recording, 0.0);
    else
        co_await recordUsage(job.provider, job.model, job.recording, 0.0);
}

} // namespace tirn
