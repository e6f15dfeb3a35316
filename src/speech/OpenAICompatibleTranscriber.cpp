/*
 * Uploads a recording as multipart form data to the endpoint of the provider given at
 * construction. The instance method reads the key and settles the parameters once;
 * transcribeOpenAICompatible makes one complete attempt from them, under withSingleRetry. The body
 * is moved into the send, so each attempt reads the file and builds a form with a boundary of its
 * own.
 */
#include "speech/OpenAICompatibleTranscriber.h"

#include "speech/CloudEndpoints.h"
#include "speech/CloudRequest.h"
#include "speech/MultipartFormData.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkRequest>

namespace tirn {

OpenAICompatibleTranscriber::OpenAICompatibleTranscriber(TranscriptionProvider provider) : m_provider(provider)
{
}

QString OpenAICompatibleTranscriber::endpointPath(TranscriptionProvider provider)
{
    return provider == TranscriptionProvider::groq ? QStringLiteral("/openai/v1/audio/transcriptions")
                                                   : QStringLiteral("/v1/audio/transcriptions");
}

QCoro::Task<Expected<CloudTranscription, Failure>> OpenAICompatibleTranscriber::transcribe(
    CloudTranscriptionRequest request)
{
    const QString providerName = transcription_provider::displayName(m_provider);
    const Expected<QString, Failure> key = co_await cloud_transcription::readAPIKey(m_provider, providerName);
    if (!key)
        co_return unexpected(key.error());

    Parameters parameters;
    parameters.endpoint = CloudEndpoints::url(m_provider, endpointPath(m_provider));
    parameters.apiKey = *key;
    parameters.model = request.model;
    parameters.language = cloud_transcription::twoLetterLanguage(request.language);
    // An empty prompt is stored as none, so the attempt only has to test whether one is present.
    if (request.prompt && !request.prompt->isEmpty())
        parameters.prompt = request.prompt;

    // Copied out of the coroutine parameter so that the lambda captures locals. It does not
    // capture this object either: everything that depends on the provider is already in the
    // parameters.
    const QString file = request.uploadFile;
    const CancellationToken cancel = request.cancel;
    const cloud_request::Operation<QString> attempt = [file, parameters, cancel] {
        return transcribeOpenAICompatible(file, parameters, cancel);
    };
    Expected<QString, Failure> text = co_await cloud_request::withSingleRetry(attempt, cancel);
    if (!text)
        co_return unexpected(text.error());
    co_return CloudTranscription{*text, request.model, 0};
}

QCoro::Task<Expected<QString, Failure>> OpenAICompatibleTranscriber::transcribeOpenAICompatible(
    QString uploadFile, Parameters parameters, CancellationToken cancel)
{
    MultipartFormData form;
    QNetworkRequest request(parameters.endpoint);
    request.setRawHeader("Authorization", "Bearer " + parameters.apiKey.toUtf8());
    // Header and body must come from the same form, because the server finds the parts by the
    // boundary named here. The body may still be empty at this point.
    request.setRawHeader("Content-Type", form.contentType());

    const Expected<QByteArray, Failure> audio = co_await cloud_transcription::readUploadFile(uploadFile);
    if (!audio)
        co_return unexpected(audio.error());

    // Only the suffix is handed over, so the name sent with the upload is not the recording's own
    // file name.
    const cloud_request::UploadName upload = cloud_request::audioUploadNameAndMime(QFileInfo(uploadFile).suffix());
    form.appendFile(QStringLiteral("file"), upload.fileName, upload.mediaType, *audio);
    form.appendFormField(QStringLiteral("model"), parameters.model);
    if (!parameters.language.isEmpty())
        form.appendFormField(QStringLiteral("language"), parameters.language);
    form.appendFormField(QStringLiteral("temperature"), QStringLiteral("0"));
    form.appendFormField(QStringLiteral("response_format"), QStringLiteral("json"));
    if (parameters.prompt)
        form.appendFormField(QStringLiteral("prompt"), *parameters.prompt);
    form.finish();

    // Measured after finish and before takeBody: the first adds the closing bytes, the second
    // moves the bytes out, and both log calls need the full size.
    const qint64 bodyBytes = form.body().size();
    QElapsedTimer clock;
    clock.start();
    const HttpResult result = co_await cloud_request::send(request, "POST", form.takeBody(), cancel);
    // No response arrived at all. The elapsed time is logged with the failure, which then goes to
    // withSingleRetry.
    if (!result) {
        const Failure failure(result.error());
        cloud_request::logUploadFailed(bodyBytes, clock.elapsed(), failure);
        co_return unexpected(failure);
    }
    // An upload counts as finished once a response is there, even one with an error status; the
    // status is judged only afterwards.
    cloud_request::logUploadFinished(bodyBytes, clock.elapsed(), parameters.endpoint);

    if (auto valid = cloud_request::validateHTTPResponse(*result); !valid)
        co_return unexpected(Failure(valid.error()));
    const std::optional<QString> text = cloud_transcription::textMember(result->body);
    if (!text)
        co_return unexpected(Failure(APIError::decodingFailed()));
    co_return *text;
}

} // namespace tirn
