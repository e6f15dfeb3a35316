/*
 * Takes a recording through optional trimming to one of three kinds of engine and returns its
 * text. `transcribe` frames the call: it raises the busy flag, clears the last cost, awaits
 * `route` and then cleans up. `route` chooses the engine; a cloud call must get past the key, the
 * consent and the offline check, in that order, before `transcribeInCloud` uploads it. Finished
 * calls and abandoned jobs both end in `bookCloudSpend`. The busy flag and the last cost belong to
 * the manager, so they describe one call at a time.
 */
#include "speech/TranscriptionManager.h"

#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/Observable.h"
#include "core/APIPricing.h"
#include "core/UsageTracker.h"
#include "speech/AssemblyAITranscriber.h"
#include "speech/CloudRequest.h"
#include "speech/DeepgramTranscriber.h"
#include "speech/ElevenLabsTranscriber.h"
#include "speech/GeminiTranscriber.h"
#include "speech/OnDeviceEngineRoutes.h"
#include "speech/OpenAICompatibleTranscriber.h"
#include "speech/SpeechmaticsTranscriber.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "speech/UploadCompression.h"
#include "speech/local/SilenceTrimError.h"

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

// The system recogniser receives at most this many dictionary terms as hints.
constexpr int appleHintLimit = 100;

} // namespace

// The system recogniser and the on-device engines have no entry because `route` handles them
// earlier. A cloud provider left out of this table fails in `transcribeInCloud` with
// `invalidResponse`.
std::map<TranscriptionProvider, std::unique_ptr<CloudTranscriber>> TranscriptionManager::defaultCloudTranscribers(
    const JobSpendRecorder& abandonedJobSpend)
{
    // A new cloud provider is one class implementing CloudTranscriber and one line here.
    using P = TranscriptionProvider;
    std::map<P, std::unique_ptr<CloudTranscriber>> table;
    table[P::groq] = std::make_unique<OpenAICompatibleTranscriber>(P::groq);
    table[P::openai] = std::make_unique<OpenAICompatibleTranscriber>(P::openai);
    table[P::gemini] = std::make_unique<GeminiTranscriber>();
    table[P::elevenlabs] = std::make_unique<ElevenLabsTranscriber>();
    table[P::deepgram] = std::make_unique<DeepgramTranscriber>();
    auto assemblyAI = std::make_unique<AssemblyAITranscriber>();
    // The recorder has to be set before the move below, which leaves the local pointer null.
    assemblyAI->setSpendRecorder(abandonedJobSpend);
    table[P::assemblyai] = std::move(assemblyAI);
    auto speechmatics = std::make_unique<SpeechmaticsTranscriber>();
    speechmatics->setSpendRecorder(abandonedJobSpend);
    table[P::speechmatics] = std::move(speechmatics);
    return table;
}

// Members are initialised in the order the header declares them, so `m_defaultOnDevice` must stay
// declared before `m_onDevice`, which borrows its pointer.
TranscriptionManager::TranscriptionManager(CloudCallServices services, QObject* parent)
    : QObject(parent),
      m_services(services),
      // A job the dictation gives up on is billed like a finished one, cost of the call included.
      m_cloud(defaultCloudTranscribers(
          [this](TranscriptionProvider provider, QString model, QString recording, double surchargePerMinute) {
              // The lambda hands back the member's task and is no coroutine itself, so a running
              // task depends on the manager staying alive but not on the lambda's captures.
              return recordCloudSpend(provider, model, recording, surchargePerMinute);
          })),
      m_defaultOnDevice(std::make_unique<OnDeviceEngineRoutes>()),
      m_onDevice(m_defaultOnDevice.get()),
      m_trim([trimmer = &services.trimmer](QString file) { return trimmer->trim(std::move(file)); }),
      m_describeNetwork([] { return QStringLiteral("moniteur non démarré"); })
{
}

TranscriptionManager::~TranscriptionManager() = default;

void TranscriptionManager::setCloudTranscriber(TranscriptionProvider provider,
                                               std::unique_ptr<CloudTranscriber> transcriber)
{
    // The assignment destroys the previous provider at once, so do not replace one while a call is
    // still running on it. A null pointer is accepted and makes later calls to that provider fail
    // with `invalidResponse`.
    m_cloud[provider] = std::move(transcriber);
}

bool TranscriptionManager::shouldQueueForRetry(const Failure& failure)
{
    // The test works by exclusion: a new kind of failure is queued unless it is named here. The
    // offline failure made in `route` is among those kept.
    return !failure.isCancellation() && !SilenceTrimError::isTrimError(failure)
        && !SystemRecognizer::isUnsupportedLanguage(failure);
}

void TranscriptionManager::setTranscribing(bool value)
{
    setIfChanged(this, m_isTranscribing, value, &TranscriptionManager::isTranscribingChanged);
}

QCoro::Task<Expected<QString, Failure>> TranscriptionManager::transcribe(
    QString audioFile, TranscriptionProvider provider, QString model, QString language, std::optional<QString> prompt,
    std::vector<DictionaryInjector::VocabularyTerm> vocabulary, bool trimSilence, std::optional<int> chunkSizeOverride,
    CancellationToken cancel)
{
    setTranscribing(true);
    m_lastCostUSD.reset();
    // Files made for this call, in the order they were made; removed on every way out.
    auto temporaryFiles = std::make_shared<QStringList>();
    Expected<QString, Failure> result = co_await route(audioFile, provider, model, language, prompt, vocabulary,
                                                       trimSilence, chunkSizeOverride, cancel, temporaryFiles);
    // Newest first, so a compressed copy goes before the trimmed file it was made from. `route`
    // only adds to the list and can return from anywhere, because the removal happens here.
    for (auto it = temporaryFiles->crbegin(); it != temporaryFiles->crend(); ++it)
        cloud_request::removeTemporaryFile(*it);
    setTranscribing(false);
    co_return result;
}

QCoro::Task<Expected<QString, Failure>> TranscriptionManager::route(
    QString audioFile, TranscriptionProvider provider, QString model, QString language, std::optional<QString> prompt,
    std::vector<DictionaryInjector::VocabularyTerm> vocabulary, bool trimSilence, std::optional<int> chunkSizeOverride,
    CancellationToken cancel, std::shared_ptr<QStringList> temporaryFiles)
{
    QString workingFile = audioFile;
    if (trimSilence && m_trim) {
        const TrimOutcome outcome = co_await m_trim(audioFile);
        switch (outcome.kind) {
        case TrimOutcome::Kind::trimmed:
            workingFile = outcome.file;
            temporaryFiles->append(outcome.file);
            break;
        case TrimOutcome::Kind::unchanged:
            // Not listed for removal, unlike a trimmed file: nothing new was made, and deleting it
            // could take the caller's own recording.
            workingFile = outcome.file;
            break;
        case TrimOutcome::Kind::empty:
            // Ends the call before any engine is chosen, so silence costs nothing and raises no
            // consent question.
            co_return unexpected(SilenceTrimError(SilenceTrimError::Kind::noSpeechDetected).toFailure());
        }
    }

    using P = TranscriptionProvider;
    if (provider == P::apple) {
        // The recogniser is given a concrete language, so "auto" is resolved here; the other
        // engines receive the setting as it stands.
        const QString identifier = language == QLatin1String("auto") ? SystemRecognizer::automaticLanguage() : language;
        co_return co_await m_appleSpeech.transcribe(workingFile, identifier,
                                                    cloud_transcription::termContents(vocabulary, appleHintLimit));
    }
    if (transcription_provider::isOnDevice(provider)) {
        if (!m_onDevice)
            co_return unexpected(
                Failure::other(QStringLiteral("TirnOnDeviceEngines"), L("The on-device engines are not available.")));
        co_return co_await m_onDevice->transcribe(provider, workingFile, model, language, prompt, chunkSizeOverride,
                                                  cancel);
    }

    // What the upload needs of the recording is read while the key is read and the consent
    // checked, on the uploads' own threads: its bytes, when it goes as it is, and its length
    // for the bill. A read nobody took is dropped on the way out.
    const bool large = cloud_request::isLargeForUpload(workingFile);
    // A large file is normally replaced by a compressed copy further down, so reading its bytes
    // now would be wasted. The guard below then gets an empty name.
    if (!large)
        cloud_transcription::readUploadFileAhead(workingFile);
    const cloud_transcription::UploadReadAhead readAhead{large ? QString() : workingFile};
    QFuture<double> duration = cloud_transcription::readDuration(workingFile);

    // Without a key nothing could leave: the user is not asked about a vendor that cannot be reached.
    const Expected<QString, Failure> key =
        co_await cloud_transcription::readAPIKeyForCall(provider, transcription_provider::displayName(provider));
    if (!key)
        co_return unexpected(key.error());

    const Expected<void, ThirdPartyConsentError> consent =
        co_await m_services.consent.ensureConsent(consent_vendor::forTranscriptionProvider(provider));
    if (!consent)
        co_return unexpected(consent.error().toFailure());

    // Asked after the consent question, which may stay open for a while, so the answer is fresh
    // when the upload is about to start. A missing key or a refusal is therefore reported even
    // when the machine is offline.
    if (m_isOffline && m_isOffline()) {
        debugLog(QStringLiteral("APP transcribe: hors-ligne CONFIRMÉ (moniteur : ") + m_describeNetwork()
                     + QStringLiteral(") → file hors-ligne (") + transcription_provider::rawValue(provider)
                     + QStringLiteral(")"),
                 QStringLiteral("FLOW"));
        co_return unexpected(Failure(NetworkError{NetworkError::Code::notConnectedToInternet, {}}));
    }

    CloudTranscriptionRequest request;
    request.provider = provider;
    // Stays on the uncompressed file when `uploadFile` is switched to the copy below. After
    // trimming this is the trimmed file, the same one whose length `duration` reads for the bill.
    request.preCompressionFile = workingFile;
    request.uploadFile = workingFile;
    std::optional<QString> copy;
    if (large)
        copy = co_await cloud_request::compressIfLarge(workingFile);
    if (copy) {
        temporaryFiles->append(*copy);
        request.uploadFile = *copy;
    }
    request.model = model;
    request.language = language;
    request.prompt = prompt;
    request.vocabulary = std::move(vocabulary);
    request.cancel = cancel;
    co_return co_await transcribeInCloud(std::move(request), duration);
}

QCoro::Task<Expected<QString, Failure>> TranscriptionManager::transcribeInCloud(CloudTranscriptionRequest request,
                                                                                QFuture<double> reading)
{
    const auto it = m_cloud.find(request.provider);
    if (it == m_cloud.end() || !it->second)
        co_return unexpected(Failure(APIError::invalidResponse()));
    const TranscriptionProvider provider = request.provider;
    // The recording's length was read while the vendor worked, not after it.
    const Expected<CloudTranscription, Failure> result = co_await it->second->transcribe(std::move(request));
    // Nothing is booked for a failed call here; a job given up on has its spend booked through the
    // recorder set in the constructor.
    if (!result)
        co_return unexpected(result.error());

    const double seconds = co_await reading;
    bookCloudSpend(provider, result->billedModel, seconds, result->surchargePerMinute);
    // Checked after the booking, because the vendor has done the work even if its text is refused.
    // The size counts UTF-16 units: 1,000,000 passes, 1,000,001 does not.
    if (result->text.size() > maxTranscriptCharacters)
        co_return unexpected(Failure(NetworkError{NetworkError::Code::dataLengthExceedsMaximum, {}}));
    co_return result->text;
}

QCoro::Task<> TranscriptionManager::recordCloudSpend(TranscriptionProvider provider, QString model,
                                                     QString preCompressionFile, double surchargePerMinute)
{
    // The length is read afresh, since an abandoned job reports only its file and has no access to
    // the reading that `route` started.
    QFuture<double> reading = cloud_transcription::readDuration(preCompressionFile);
    const double seconds = co_await reading;
    bookCloudSpend(provider, model, seconds, surchargePerMinute);
}

void TranscriptionManager::bookCloudSpend(TranscriptionProvider provider, const QString& model, double seconds,
                                          double surchargePerMinute)
{
    // Billed by the length of what was recorded, not of the smaller copy that was sent.
    m_services.usage.recordTranscription(provider, model, seconds, surchargePerMinute);
    // A free model still gets its usage record, but the cost stays absent rather than zero. A call
    // that fails can leave a cost as well, after an abandoned job or a transcript refused for its
    // length.
    if (!APIPricing::isFreeTranscriptionModel(model))
        m_lastCostUSD = APIPricing::transcriptionCost(model, seconds, surchargePerMinute);
}

} // namespace tirn
