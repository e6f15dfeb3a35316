#pragma once

#include "base/CancellationToken.h"
#include "base/Expected.h"
#include "base/Failure.h"
#include "model/TranscriptionProvider.h"
#include "speech/CloudRequest.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// How long a job may keep the dictation waiting, and how the waits between status checks
// pass. The deadline is measured on a monotonic clock so that a clock change cannot end or
// stretch a wait; tests replace the clock and the pause to run a whole wait in an instant.
struct JobTiming {
    using Pause = std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)>;

    double deadlineSeconds = 80.0;
    std::function<qint64()> monotonicMs; // milliseconds since any fixed instant; steady clock when empty
    Pause pause;                         // false when cancelled; `sleepUnlessCancelled` when empty
};

// Records the spend of an abandoned job the way the dispatcher records a successful one,
// from the length of `recording`. The dispatcher passes its own, which also sets the
// dictation's cost; without one, `recordUsage` writes the usage record.
using JobSpendRecorder = std::function<QCoro::Task<>(TranscriptionProvider provider, QString model, QString recording,
                                                     double surchargePerMinute)>;

// What a provider operation keeps while the provider holds its job.
struct TranscriptionJobContext {
    TranscriptionProvider provider = TranscriptionProvider::assemblyai;
    QString providerName; // "AssemblyAI" or "Speechmatics", for the log lines
    QString jobId;
    QString apiKey;    // needed to stop the job
    QString model;     // billed when the job is abandoned
    QString recording; // the recording before any upload compression
    // Set just before the wait; the status check clears it when the provider reports the
    // job failed, which is then neither stopped nor billed.
    std::shared_ptr<bool> jobRunning = std::make_shared<bool>(false);
};

// The waiting side of the providers that answer with a job rather than a text: status
// checks at growing intervals until the job ends, and the stop and billing of a job that
// the dictation gives up on. Main thread.
class TranscriptionJob {
public:
    // A status check: the job's result when it is finished, nothing while it runs.
    template <typename T>
    using StatusCheck = std::function<QCoro::Task<Expected<std::optional<T>, Failure>>()>;

    // Asks `check` until it reports a result. Passing troubles (transport errors, 404, 408,
    // 429, 5xx) keep the wait going; any other failure ends it at once. After the deadline
    // the wait fails with `networkTimeout`.
    template <typename T>
    static QCoro::Task<Expected<T, Failure>> pollJob(QString providerName, JobTiming timing, StatusCheck<T> check,
                                                     CancellationToken cancel);

    // Sends a request whose answer names something by one text member ("id", "upload_url"):
    // the member's value, or `decodingFailed` when the answer has none.
    static QCoro::Task<Expected<QString, Failure>> sendForTextMember(QNetworkRequest request, QByteArray body,
                                                                     std::chrono::milliseconds timeout, QString member,
                                                                     CancellationToken cancel);

    // One status request (30 s): the answer's JSON object, or `decodingFailed`.
    static QCoro::Task<Expected<QJsonObject, Failure>> fetchStatus(QNetworkRequest request, CancellationToken cancel);

    // The pause after the `n`-th unfinished cycle (from 1): 1, 1, 3, 3, 3, then 5 seconds.
    static std::chrono::milliseconds pauseAfterCycle(int n);
    // Whether a failed status check is worth another try.
    static bool isPassingTrouble(const Failure& failure);
    static const QSet<int>& transientPollStatuses();

    // The provider's request to stop and delete a job; none for a provider without jobs or
    // a job id that makes no URL.
    static std::optional<QNetworkRequest> jobStopRequest(TranscriptionProvider provider, const QString& jobId,
                                                         const QString& apiKey);
    // Sends the stop request on a session of its own and logs the answer. Never fails.
    static QCoro::Task<> sendJobStop(QNetworkRequest request, QString providerName, QString jobId);

    // After a wait that failed while the job still ran: asks the provider to stop it in the
    // background, without waiting, and records the spend (the provider bills an accepted
    // job). Does nothing when the provider reported the job failed.
    static QCoro::Task<> abandonRunningJob(TranscriptionJobContext job, JobSpendRecorder recordSpend);

    // The usage record of `recording`'s length, read away from the main thread.
    static QCoro::Task<> recordUsage(TranscriptionProvider provider, QString model, QString recording,
                                     double surchargePerMinute);

private:
    static qint64 nowMs(const JobTiming& timing);
    static QCoro::Task<bool> pause(const JobTiming& timing, std::chrono::milliseconds duration,
                                   CancellationToken cancel);
    static void logDeadline(const QString& providerName, double deadlineSeconds,
                            const std::optional<Failure>& lastNetworkError);
};

template <typename T>
QCoro::Task<Expected<T, Failure>> TranscriptionJob::pollJob(QString providerName, JobTiming timing,
                                                            StatusCheck<T> check, CancellationToken cancel)
{
    const qint64 start = nowMs(timing);
    int cycles = 0;
    std::optional<Failure> lastNetworkError;
    while (true) {
        if (double(nowMs(timing) - start) / 1000.0 >= timing.deadlineSeconds) {
            logDeadline(providerName, timing.deadlineSeconds, lastNetworkError);
            co_return unexpected(Failure(APIError::networkTimeout()));
        }
        if (cancel.isCancelled())
            co_return unexpected(Failure::cancelled());

        Expected<std::optional<T>, Failure> outcome = co_await check();
        if (outcome.has_value()) {
            if (outcome->has_value())
                co_return std::move(**outcome);
            lastNetworkError.reset();
        } else if (isPassingTrouble(outcome.error())) {
            lastNetworkError = outcome.error();
        } else {
            co_return unexpected(outcome.error());
        }

        ++cycles;
        if (!co_await pause(timing, pauseAfterCycle(cycles), cancel))
            co_return unexpected(Failure::cancelled());
    }
}

} // namespace tirn
