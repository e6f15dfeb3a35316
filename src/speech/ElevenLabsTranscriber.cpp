/*
 * Sends one recorded file to ElevenLabs as a multipart form and returns its text.
 * transcribeElevenLabs() collects the key, address, audio and terms in a Prepared,
 * elevenLabsAttempt() turns that into a form with or without the terms, and
 * sendElevenLabsRequest() makes one exchange and reads the reply. The retry that drops the terms
 * wraps whole attempts, so the form is built anew for it; the retry inside an attempt sends the
 * finished form again.
 */
#include "speech/ElevenLabsTranscriber.h"

#include "speech/CloudEndpoints.h"
#include "speech/CloudRequest.h"
#include "speech/MultipartFormData.h"

#include <QFileInfo>

#include <memory>

namespace tirn {

namespace {
const QString providerName = QStringLiteral("ElevenLabs");
}

QCoro::Task<Expected<CloudTranscription, Failure>> ElevenLabsTranscriber::transcribe(CloudTranscriptionRequest request)
{
    Expected<QString, Failure> text = co_await transcribeElevenLabs(
        request.uploadFile, request.model, request.language,
        cloud_transcription::termContents(request.vocabulary, keyTermLimit), request.cancel);
    if (!text)
        co_return unexpected(text.error());
    // Billed under the model that was asked for, with a surcharge of 0 whether or not terms were
    // sent.
    co_return CloudTranscription{*text, request.model, 0};
}

QCoro::Task<Expected<QString, Failure>> ElevenLabsTranscriber::transcribeElevenLabs(QString uploadFile, QString model,
                                                                                    QString language,
                                                                                    QStringList keyTerms,
                                                                                    CancellationToken cancel)
{
    const Expected<QString, Failure> key =
        co_await cloud_transcription::readAPIKey(TranscriptionProvider::elevenlabs, providerName);
    if (!key)
        co_return unexpected(key.error());

    auto prepared = std::make_shared<Prepared>();
    prepared->endpoint = CloudEndpoints::url(TranscriptionProvider::elevenlabs, QStringLiteral("/v1/speech-to-text"));
    // Checked before the file is read, so an unusable address costs no disk access.
    if (!prepared->endpoint.isValid() || prepared->endpoint.isEmpty())
        co_return unexpected(Failure(APIError::invalidResponse()));
    Expected<QByteArray, Failure> audio = co_await cloud_transcription::readUploadFile(uploadFile);
    if (!audio)
        co_return unexpected(audio.error());
    // Only the suffix of the local file goes into this call, so the uploaded name does not reveal
    // the local one.
    const cloud_request::UploadName upload = cloud_request::audioUploadNameAndMime(QFileInfo(uploadFile).suffix());
    prepared->apiKey = *key;
    prepared->model = model;
    prepared->fileName = upload.fileName;
    prepared->mediaType = upload.mediaType;
    prepared->audio = std::move(audio).value();
    prepared->languageCode = cloud_transcription::twoLetterLanguage(language);
    // transcribe() has already capped the terms, but this method can also be called directly;
    // mid() returns a shorter list unchanged.
    prepared->keyTerms = keyTerms.mid(0, keyTermLimit);

    const CancellationToken token = cancel; // never capture a coroutine parameter (GCC 12)
    // The shared pointer keeps the data alive for as long as the operation exists. Each attempt
    // then receives its own Prepared, which is cheap because Qt shares the audio bytes until one
    // side changes them.
    const cloud_request::VocabularyOperation<QString> attempt = [prepared, token](bool includeVocabulary) {
        return elevenLabsAttempt(includeVocabulary, *prepared, token);
    };
    co_return co_await cloud_request::retryWithoutVocabularyIfRefused(providerName, !prepared->keyTerms.isEmpty(),
                                                                      attempt);
}

QCoro::Task<Expected<QString, Failure>> ElevenLabsTranscriber::elevenLabsAttempt(bool includeVocabulary,
                                                                                 Prepared prepared,
                                                                                 CancellationToken cancel)
{
    MultipartFormData form;
    QNetworkRequest request(prepared.endpoint);
    request.setRawHeader("xi-api-key", prepared.apiKey.toUtf8());
    // The content type names the boundary that separates the parts, so it has to come from the
    // same form object that builds the body.
    request.setRawHeader("Content-Type", form.contentType());

    form.appendFormField(QStringLiteral("model_id"), prepared.model);
    form.appendFile(QStringLiteral("file"), prepared.fileName, prepared.mediaType, prepared.audio);
    // An empty code leaves the field out, so the request names no language.
    if (!prepared.languageCode.isEmpty())
        form.appendFormField(QStringLiteral("language_code"), prepared.languageCode);
    // One field per term, all under the same name: two terms give two "keyterms" parts.
    if (includeVocabulary)
        for (const QString& term : prepared.keyTerms)
            form.appendFormField(QStringLiteral("keyterms"), term);
    form.finish();

    // Taken after finish(), when the form is complete. The lambda below keeps it by value, so a
    // retry sends the same bytes with the boundary already named in the header.
    const QByteArray body = form.takeBody();
    const CancellationToken token = cancel;
    const cloud_request::Operation<QString> send = [request, body, token] {
        return sendElevenLabsRequest(request, body, token);
    };
    co_return co_await cloud_request::withSingleRetry(send, token);
}

QCoro::Task<Expected<QString, Failure>> ElevenLabsTranscriber::sendElevenLabsRequest(QNetworkRequest request,
                                                                                     QByteArray body,
                                                                                     CancellationToken cancel)
{
    // Transport errors and refused replies both come out as a Failure here, so the lines below see
    // only an accepted response.
    const Expected<HttpResponse, Failure> response =
        cloud_request::checkedResponse(co_await cloud_request::send(request, "POST", body, cancel));
    if (!response)
        co_return unexpected(response.error());
    // A reply without a readable text is a decoding failure, kept apart from a failed request.
    const std::optional<QString> text = cloud_transcription::textMember(response->body);
    if (!text)
        co_return unexpected(Failure(APIError::decodingFailed()));
    co_return *text;
}

} // namespace tirn
