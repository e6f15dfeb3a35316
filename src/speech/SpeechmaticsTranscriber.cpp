/*
 * Turns an audio file into text through a remote batch job: the key and the audio are read, a job
 * is created, its status is polled, and the finished transcript is fetched. Every step hands back
 * an Expected, and a failure that its retry helper does not absorb ends the run with that error.
 * While the job is watched, one shared flag links the status check, which clears it when the job
 * ends badly, to the abandon step, which receives it inside the job context. The coroutines take
 * their arguments by value, because they outlive the statement that starts them.
 */
#include "speech/SpeechmaticsTranscriber.h"

#include "speech/CloudEndpoints.h"
#include "speech/CloudRequest.h"
#include "speech/JsonAnswer.h"
#include "speech/MultipartFormData.h"
#include "speech/SpeechmaticsTranscript.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace tirn {

using namespace std::chrono_literals;

namespace {

const QString providerName = QStringLiteral("Speechmatics");

QNetworkRequest authorized(const QUrl& url, const QString& apiKey)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + apiKey.toUtf8());
    return request;
}

// An address that fails this test stops the run with `invalidResponse` before any request is built
// on it.
bool formed(const QUrl& url)
{
    return url.isValid() && !url.isEmpty();
}

} // namespace

QJsonObject SpeechmaticsTranscriber::jobConfig(bool withVocabulary, const QString& model, const QString& language,
                                               const std::vector<DictionaryInjector::VocabularyTerm>& terms)
{
    QJsonObject transcription;
    // When no two-letter code comes back for the language, the job is told "auto" rather than an
    // empty string.
    const QString code = cloud_transcription::twoLetterLanguage(language);
    transcription.insert(QStringLiteral("language"), code.isEmpty() ? QStringLiteral("auto") : code);
    transcription.insert(QStringLiteral("model"), model);
    // Without terms, or on an attempt that leaves them out, the field is absent altogether instead
    // of being an empty array.
    if (withVocabulary && !terms.empty()) {
        QJsonArray vocabulary;
        for (const DictionaryInjector::VocabularyTerm& term : terms) {
            QJsonObject entry;
            entry.insert(QStringLiteral("content"), term.content);
            if (!term.soundsLike.isEmpty())
                entry.insert(QStringLiteral("sounds_like"), QJsonArray::fromStringList(term.soundsLike));
            vocabulary.append(entry);
        }
        transcription.insert(QStringLiteral("additional_vocab"), vocabulary);
    }
    QJsonObject config;
    config.insert(QStringLiteral("type"), QStringLiteral("transcription"));
    config.insert(QStringLiteral("transcription_config"), transcription);
    return config;
}

QCoro::Task<Expected<QString, Failure>> SpeechmaticsTranscriber::createSpeechmaticsJob(
    QUrl jobsUrl, QString apiKey, QByteArray config, QString uploadFileName, QString mediaType, QByteArray audio,
    CancellationToken cancel)
{
    MultipartFormData form;
    form.appendFormField(QStringLiteral("config"), QString::fromUtf8(config));
    form.appendFile(QStringLiteral("data_file"), uploadFileName, mediaType, audio);
    // The form is closed before its body is taken. The content type comes from the same form,
    // because a multipart header has to name the boundary that separates the parts in the body.
    form.finish();
    QNetworkRequest request = authorized(jobsUrl, apiKey);
    request.setRawHeader("Content-Type", form.contentType());

    QByteArray body = form.takeBody();
    const Expected<QString, Failure> id = co_await TranscriptionJob::sendForTextMember(
        std::move(request), std::move(body), cloud_request::requestTimeout, QStringLiteral("id"), cancel);
    co_return id;
}

QCoro::Task<Expected<std::optional<bool>, Failure>> SpeechmaticsTranscriber::fetchSpeechmaticsStatus(
    QNetworkRequest request, std::shared_ptr<bool> jobRunning, CancellationToken cancel)
{
    const Expected<QJsonObject, Failure> answer = co_await TranscriptionJob::fetchStatus(std::move(request), cancel);
    if (!answer)
        co_return unexpected(answer.error());
    // One flag gathers the verdict of all the lookups below, so it is tested once after them. An
    // error entry that is not an object clears it too.
    bool ok = true;
    const std::optional<QJsonObject> job = json_answer::childObject(*answer, QStringLiteral("job"), ok);
    const std::optional<QString> status = job ? json_answer::string(*job, QStringLiteral("status"), ok) : std::nullopt;
    QStringList reasons;
    if (job) {
        if (const auto errors = json_answer::array(*job, QStringLiteral("errors"), ok)) {
            for (const QJsonValue& entry : *errors) {
                if (!entry.isObject()) {
                    ok = false;
                    break;
                }
                if (const auto message = json_answer::string(entry.toObject(), QStringLiteral("message"), ok))
                    reasons.append(*message);
            }
        }
    }
    // Tested before the status, so a malformed error list fails the check even when the job says
    // "done". `jobRunning` keeps its value here, since an unreadable answer does not show that the
    // job has ended.
    if (!ok)
        co_return unexpected(Failure(APIError::decodingFailed()));
    // An answer without a job or without a status counts as still running, not as a failure.
    if (!status || *status == QLatin1String("running"))
        co_return std::optional<bool>();
    if (*status == QLatin1String("done"))
        co_return std::optional<bool>(true);
    *jobRunning = false;
    // The service's own messages come first and the bare status is the fallback: messages "a" and
    // "b" give "a · b", while a status "rejected" without messages gives "rejected".
    const QString reason = reasons.isEmpty() ? *status : reasons.join(QStringLiteral(" · "));
    co_return unexpected(Failure(APIError::transcriptionJobFailed(providerName, reason)));
}

QCoro::Task<Expected<QString, Failure>> SpeechmaticsTranscriber::fetchSpeechmaticsTranscript(QNetworkRequest request,
                                                                                             CancellationToken cancel)
{
    const Expected<HttpResponse, Failure> response =
        co_await cloud_request::sendChecked(std::move(request), QByteArrayLiteral("GET"), {}, 60s, cancel);
    if (!response)
        co_return unexpected(response.error());
    const std::optional<SpeechmaticsTranscript::Payload> payload = SpeechmaticsTranscript::decode(response->body);
    if (!payload)
        co_return unexpected(Failure(APIError::decodingFailed()));
    // An answer without results becomes an empty list, so it succeeds with an empty text instead
    // of failing.
    co_return SpeechmaticsTranscript::assembleText(payload->results.value_or(QList<SpeechmaticsTranscript::Item>()));
}

// `audioFile` is what gets read and uploaded; `recording` is never opened here and only travels in
// the job context for the abandon step.
QCoro::Task<Expected<QString, Failure>> SpeechmaticsTranscriber::transcribeSpeechmatics(
    QString audioFile, QString recording, QString model, QString language,
    std::vector<DictionaryInjector::VocabularyTerm> terms, CancellationToken cancel)
{
    const Expected<QString, Failure> key =
        co_await cloud_transcription::readAPIKey(TranscriptionProvider::speechmatics, providerName);
    if (!key)
        co_return unexpected(key.error());
    const QString jobsPath = QStringLiteral("/v2/jobs/");
    const QUrl jobsUrl = CloudEndpoints::url(TranscriptionProvider::speechmatics, jobsPath);
    // Checked before the file is read, so a bad address costs no reading or upload.
    if (!formed(jobsUrl))
        co_return unexpected(Failure(APIError::invalidResponse()));
    const Expected<QByteArray, Failure> audio = co_await cloud_transcription::readUploadFile(audioFile);
    if (!audio)
        co_return unexpected(audio.error());
    // Only the suffix is passed on, so the upload's name and media type do not depend on the rest
    // of the local file name.
    const cloud_request::UploadName upload = cloud_request::audioUploadNameAndMime(QFileInfo(audioFile).suffix());

    const QString apiKey = *key;
    const QByteArray bytes = *audio;
    // The operations are named, not temporaries of the co_await expressions: GCC 12 would
    // destroy those twice.
    const cloud_request::VocabularyOperation<QString> create = [jobsUrl, apiKey, model, language, terms, upload, bytes,
                                                                cancel](bool withVocabulary) {
        // Built inside the operation because `withVocabulary` can differ from one attempt to the
        // next, while the audio and the address stay the same.
        const QByteArray config =
            QJsonDocument(jobConfig(withVocabulary, model, language, terms)).toJson(QJsonDocument::Compact);
        return createSpeechmaticsJob(jobsUrl, apiKey, config, upload.fileName, upload.mediaType, bytes, cancel);
    };
    // The second argument says whether there was any vocabulary to leave out; with an empty list
    // both configurations would be identical.
    const Expected<QString, Failure> jobId =
        co_await cloud_request::retryWithoutVocabularyIfRefused<QString>(providerName, !terms.empty(), create);
    if (!jobId)
        co_return unexpected(jobId.error());

    // The id is encoded so that it stays a single path segment: an id "a/b" gives
    // "/v2/jobs/a%2Fb".
    const QString jobPath = jobsPath + QString::fromLatin1(QUrl::toPercentEncoding(*jobId));
    const QUrl statusUrl = CloudEndpoints::url(TranscriptionProvider::speechmatics, jobPath);
    const QUrl transcriptUrl =
        CloudEndpoints::url(TranscriptionProvider::speechmatics, jobPath + QStringLiteral("/transcript"));
    // Both addresses are tested before polling starts, so a bad transcript address is not
    // discovered only after the wait.
    if (!formed(statusUrl) || !formed(transcriptUrl))
        co_return unexpected(Failure(APIError::invalidResponse()));
    const QNetworkRequest statusRequest = authorized(statusUrl, apiKey);

    TranscriptionJobContext job;
    job.provider = TranscriptionProvider::speechmatics;
    job.providerName = providerName;
    job.jobId = *jobId;
    job.apiKey = apiKey;
    job.model = model;
    job.recording = recording;
    *job.jobRunning = true;

    // The check and the job context hold the same flag, so a false written by the status check is
    // what `abandonRunningJob` finds in `job`.
    const std::shared_ptr<bool> running = job.jobRunning;
    const TranscriptionJob::StatusCheck<bool> check = [statusRequest, running, cancel] {
        return fetchSpeechmaticsStatus(statusRequest, running, cancel);
    };
    const Expected<bool, Failure> done =
        co_await TranscriptionJob::pollJob<bool>(providerName, m_timing, check, cancel);
    // Reached when the job itself failed, with the flag already false, and when the polling failed
    // for another reason, with the flag still true.
    if (!done) {
        co_await TranscriptionJob::abandonRunningJob(job, m_recordSpend);
        co_return unexpected(done.error());
    }

    const QNetworkRequest transcriptRequest = authorized(transcriptUrl, apiKey);
    const cloud_request::Operation<QString> fetch = [transcriptRequest, cancel] {
        return fetchSpeechmaticsTranscript(transcriptRequest, cancel);
    };
    // Each attempt sends a fresh GET from the captured request, so fetching again creates no
    // second job.
    const Expected<QString, Failure> text = co_await cloud_request::withSingleRetry<QString>(fetch, cancel);
    if (!text) {
        // The job is finished but its text is lost to us: it is billed all the same.
        co_await TranscriptionJob::abandonRunningJob(job, m_recordSpend);
        co_return unexpected(text.error());
    }
    co_return *text;
}

QCoro::Task<Expected<CloudTranscription, Failure>> SpeechmaticsTranscriber::transcribe(
    CloudTranscriptionRequest request)
{
    std::vector<DictionaryInjector::VocabularyTerm> terms = request.vocabulary;
    // Terms past the limit are dropped from the end, so the order of the list decides which
    // survive: of 250 terms, the first 200 are sent.
    if (terms.size() > size_t(termLimit))
        terms.resize(termLimit);
    const Expected<QString, Failure> text = co_await transcribeSpeechmatics(
        request.uploadFile, request.preCompressionFile, request.model, request.language, terms, request.cancel);
    if (!text)
        co_return unexpected(text.error());
    co_return CloudTranscription{*text, request.model, 0.0};
}

} // namespace tirn
