/*
 * Turns a recording into text with one offline recogniser, in three steps: the base class loads
 * the model, a background job decodes the audio file to samples, and a second background job runs
 * the recogniser over them. A step that fails ends the run with its own failure, so the next one
 * never starts. Loading, cancelling and validating all hand the base class the same model
 * description, and so act on the same model under one log prefix.
 */
#include "speech/local/UnifiedTranscriptionService.h"

#include "speech/local/BackgroundWork.h"
#include "speech/local/LocalModelIntegrity.h"

namespace tirn {

namespace {

const QString kPrefix = QStringLiteral("APP ParakeetUnified: ");

} // namespace

UnifiedTranscriptionService& UnifiedTranscriptionService::shared()
{
    // Never deleted, so the reference stays valid through the destruction of other statics at
    // exit.
    static auto* service = new UnifiedTranscriptionService();
    return *service;
}

UnifiedTranscriptionService::UnifiedTranscriptionService(SpeechPackage& package, QObject* parent)
    : LocalModelEngine(package, parent)
{
}

QString UnifiedTranscriptionService::modelFolder() const
{
    return package().folder(SpeechRepository::parakeetUnified);
}

LocalModelEngine::WholeModelLoad UnifiedTranscriptionService::wholeModel()
{
    // Built afresh on each call because every caller moves its copy into the base class.
    return {SpeechRepository::parakeetUnified, LocalModelIntegrity::unifiedLayout(), kPrefix,
            QStringLiteral("download/load…"),  QStringLiteral("FAILED: "),           QStringLiteral("ready")};
}

QCoro::Task<UnifiedTranscriptionService::OfflineResult> UnifiedTranscriptionService::load()
{
    WholeModelLoad spec = wholeModel();
    co_return co_await loadWholeModel(std::move(spec));
}

QCoro::Task<Expected<QString, Failure>> UnifiedTranscriptionService::transcribe(QString audioPath)
{
    auto loaded = co_await load();
    if (!loaded)
        co_return unexpected(loaded.error());
    // This reference keeps the recogniser alive until the background call ends, even if the engine
    // drops its own meanwhile.
    const std::shared_ptr<OfflineRecognizer> recognizer = *loaded;
    SpeechPackage* pkg = &package();
    // The job captures the package and its own copy of the path rather than the service; the
    // package must outlive it.
    std::function<Expected<std::vector<float>, Failure>()> decode = [pkg, audioPath] { return pkg->decode(audioPath); };
    auto samples = co_await runInBackground<std::vector<float>>(std::move(decode));
    if (!samples)
        co_return unexpected(samples.error());
    // The recogniser cuts long recordings itself and serialises its own calls.
    std::function<Expected<QString, Failure>()> recognise = [recognizer, all = std::move(*samples)] {
        return recognizer->transcribe(all);
    };
    auto text = co_await runInBackground<QString>(std::move(recognise));
    co_return text;
}

QCoro::Task<> UnifiedTranscriptionService::cancel()
{
    WholeModelLoad spec = wholeModel();
    co_await cancelWholeModel(std::move(spec));
}

QCoro::Task<> UnifiedTranscriptionService::validateInstalledModel()
{
    WholeModelLoad spec = wholeModel();
    co_await validateWholeModel(std::move(spec));
}

} // namespace tirn
