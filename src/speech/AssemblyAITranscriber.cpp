/*
 * Gets a transcript from AssemblyAI by upload, job creation and polling, where each step feeds the
 * next: the stored file's URL, then the job id, then the text. transcribe unpacks the request and
 * transcribeAssemblyAI drives the steps; the upload, create and fetch methods do one exchange
 * each, so that the retry and polling helpers can call them again. From creation on, a flag shared
 * by the status check and the job context records whether the remote job still runs, and a failed
 * poll hands that context to abandonRunningJob.
 */
#include "speech/AssemblyAITranscriber.h"

#include "speech/CloudEndpoints.h"
#include "speech/CloudRequest.h"
#include "speech/JsonAnswer.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tirn {

using namespace std::chrono_literals;

namespace {

const QString providerName = QStringLiteral("AssemblyAI");

QNetworkRequest authorized(const QUrl& url, const QString& apiKey)
{
    QNetworkRequest request(url);
    // AssemblyAI takes the bare key, without a scheme word.
    request.setRawHeader("Authorization", apiKey.toUtf8());
    return request;
}

// CloudEndpoints::url returns an empty URL for a provider without a base and an invalid one when
// strict parsing fails; both stop here.
bool formed(const QUrl& url)
{
    return url.isValid() && !url.isEmpty();
}

} // namespace

QJsonObject AssemblyAITranscriber::creationBody(bool withVocabulary, const QString& uploadUrl, const QString& model,
                                                const QString& language, const QStringList& terms)
{
    QJsonObject body;
    body.insert(QStringLiteral("audio_url"), uploadUrl);
    body.insert(QStringLiteral("speech_models"), QJsonArray{model});
    body.insert(QStringLiteral("punctuate"), true);
    body.insert(QStringLiteral("format_text"), true);
    // Either language_code or language_detection is sent, not both: detection is asked for when no
    // two-letter code comes out of the language.
    const QString code = cloud_transcription::twoLetterLanguage(language);
    if (code.isEmpty())
        body.insert(QStringLiteral("language_detection"), true);
    else
        body.insert(QStringLiteral("language_code"), code);
    // With withVocabulary false or an empty list the body has no vocabulary member at all, which
    // is what a second attempt after a refusal needs. The model test goes by prefix, so any name
    // beginning with "universal-3" gets keyterms_prompt.
    if (withVocabulary && !terms.isEmpty()) {
        const QJsonArray list = QJsonArray::fromStringList(terms);
        if (model.startsWith(QLatin1String("universal-3"))) {
            body.insert(QStringLiteral("keyterms_prompt"), list);
        } else {
            body.insert(QStringLiteral("word_boost"), list);
            body.insert(QStringLiteral("boost_param"), QStringLiteral("default"));
        }
    }
    return body;
}

QCoro::Task<Expected<QString, Failure>> AssemblyAITranscriber::uploadAssemblyAIAudio(QNetworkRequest request,
                                                                                     QByteArray audio,
                                                                                     CancellationToken cancel)
{
    return TranscriptionJob::sendForTextMember(std::move(request), std::move(audio), cloud_request::requestTimeout,
                                               QStringLiteral("upload_url"), std::move(cancel));
}

QCoro::Task<Expected<QString, Failure>> AssemblyAITranscriber::createAssemblyAITranscript(QNetworkRequest request,
                                                                                          QByteArray body,
                                                                                          CancellationToken cancel)
{
    return TranscriptionJob::sendForTextMember(std::move(request), std::move(body), 120s, QStringLiteral("id"),
                                               std::move(cancel));
}

QCoro::Task<Expected<std::optional<QString>, Failure>> AssemblyAITranscriber::fetchAssemblyAIStatus(
    QNetworkRequest request, std::shared_ptr<bool> jobRunning, CancellationToken cancel)
{
    const Expected<QJsonObject, Failure> answer = co_await TranscriptionJob::fetchStatus(std::move(request), cancel);
    if (!answer)
        co_return unexpected(answer.error());
    // The flag serves all three reads and is tested once after them, so one malformed member
    // rejects the whole answer.
    bool ok = true;
    const std::optional<QString> status = json_answer::string(*answer, QStringLiteral("status"), ok);
    const std::optional<QString> text = json_answer::string(*answer, QStringLiteral("text"), ok);
    const std::optional<QString> error = json_answer::string(*answer, QStringLiteral("error"), ok);
    if (!ok)
        co_return unexpected(Failure(APIError::decodingFailed()));
    // A completed job without text yields an empty string. An empty optional would mean that the
    // job still runs, and polling would go on.
    if (status == QLatin1String("completed"))
        co_return std::optional<QString>(text.value_or(QString()));
    // The flag is cleared before failing, so that the context given to abandonRunningJob no longer
    // shows a running job.
    if (status == QLatin1String("error")) {
        *jobRunning = false;
        co_return unexpected(Failure(APIError::transcriptionJobFailed(providerName, error)));
    }
    // Any other status, or none at all, counts as still running.
    co_return std::optional<QString>();
}

// The key, the two addresses and the file are checked in that order before the upload starts, so a
// missing key costs neither a file read nor a transfer.
QCoro::Task<Expected<QString, Failure>> AssemblyAITranscriber::transcribeAssemblyAI(QString audioFile,
                                                                                    QString recording, QString model,
                                                                                    QString language, QStringList terms,
                                                                                    CancellationToken cancel)
{
    const Expected<QString, Failure> key =
        co_await cloud_transcription::readAPIKey(TranscriptionProvider::assemblyai, providerName);
    if (!key)
        co_return unexpected(key.error());
    const QUrl uploadUrl = CloudEndpoints::url(TranscriptionProvider::assemblyai, QStringLiteral("/v2/upload"));
    const QUrl creationUrl = CloudEndpoints::url(TranscriptionProvider::assemblyai, QStringLiteral("/v2/transcript"));
    if (!formed(uploadUrl) || !formed(creationUrl))
        co_return unexpected(Failure(APIError::invalidResponse()));
    QNetworkRequest uploadRequest = authorized(uploadUrl, *key);
    uploadRequest.setRawHeader("Content-Type", QByteArrayLiteral("application/octet-stream"));

    const Expected<QByteArray, Failure> audio = co_await cloud_transcription::readUploadFile(audioFile);
    if (!audio)
        co_return unexpected(audio.error());

    // Captured by value, the bytes are there again for a retry; QByteArray shares its data, so
    // these copies do not duplicate the audio.
    const QByteArray bytes = *audio;
    // The operations are named, not temporaries of the co_await expressions: GCC 12 would
    // destroy those twice.
    const cloud_request::Operation<QString> upload = [uploadRequest, bytes, cancel] {
        return uploadAssemblyAIAudio(uploadRequest, bytes, cancel);
    };
    const Expected<QString, Failure> stored = co_await cloud_request::withSingleRetry<QString>(upload, cancel);
    if (!stored)
        co_return unexpected(stored.error());

    QNetworkRequest creationRequest = authorized(creationUrl, *key);
    creationRequest.setRawHeader("Content-Type", QByteArrayLiteral("application/json"));
    const QString storedUrl = *stored;
    // The body is built inside the operation because the flag can change between calls: true sends
    // the terms, false leaves them out.
    const cloud_request::VocabularyOperation<QString> create = [creationRequest, storedUrl, model, language, terms,
                                                                cancel](bool withVocabulary) {
        const QByteArray body = QJsonDocument(creationBody(withVocabulary, storedUrl, model, language, terms))
                                    .toJson(QJsonDocument::Compact);
        return createAssemblyAITranscript(creationRequest, body, cancel);
    };
    const Expected<QString, Failure> jobId =
        co_await cloud_request::retryWithoutVocabularyIfRefused<QString>(providerName, !terms.isEmpty(), create);
    if (!jobId)
        co_return unexpected(jobId.error());

    // The id comes from the service and is percent-encoded so that it stays one path segment:
    // "a/b" becomes "a%2Fb".
    const QUrl statusUrl =
        CloudEndpoints::url(TranscriptionProvider::assemblyai,
                            QStringLiteral("/v2/transcript/") + QString::fromLatin1(QUrl::toPercentEncoding(*jobId)));
    if (!formed(statusUrl))
        co_return unexpected(Failure(APIError::invalidResponse()));
    const QNetworkRequest statusRequest = authorized(statusUrl, *key);

    // The context is filled now that a remote job exists, before the first poll can fail.
    TranscriptionJobContext job;
    job.provider = TranscriptionProvider::assemblyai;
    job.providerName = providerName;
    job.jobId = *jobId;
    job.apiKey = *key;
    job.model = model;
    job.recording = recording;
    *job.jobRunning = true;

    // The pointer is shared, so a change made by fetchAssemblyAIStatus shows in the job as well.
    const std::shared_ptr<bool> running = job.jobRunning;
    const TranscriptionJob::StatusCheck<QString> check = [statusRequest, running, cancel] {
        return fetchAssemblyAIStatus(statusRequest, running, cancel);
    };
    const Expected<QString, Failure> text =
        co_await TranscriptionJob::pollJob<QString>(providerName, m_timing, check, cancel);
    // The job is dealt with first, then the polling error itself is returned; the outcome of
    // abandoning does not replace it.
    if (!text) {
        co_await TranscriptionJob::abandonRunningJob(job, m_recordSpend);
        co_return unexpected(text.error());
    }
    co_return *text;
}

// The upload file is what gets sent, while the file from before compression goes into the job
// context as the recording. The vocabulary is reduced to plain terms under termLimit first.
QCoro::Task<Expected<CloudTranscription, Failure>> AssemblyAITranscriber::transcribe(CloudTranscriptionRequest request)
{
    const Expected<QString, Failure> text =
        co_await transcribeAssemblyAI(request.uploadFile, request.preCompressionFile, request.model, request.language,
                                      cloud_transcription::termContents(request.vocabulary, termLimit), request.cancel);
    if (!text)
        co_return unexpected(text.error());
    co_return CloudTranscription{*text, request.model, 0.0};
}

} // namespace tirn
