/*
 * Keeps at most one Whisper model resident and transcribes recordings with it. A transcription
 * goes through load, which returns the resident pipeline, joins a load already running for the
 * same variant or starts a new one, and then decodes in the background. m_pipe, m_loadedModel,
 * m_initTask and the published state change together, and m_loadGeneration tells a load that
 * finishes late whether it may still touch them. Unloading advances that number too, so a deleted
 * model cannot come back through a pending load.
 */
#include "speech/local/WhisperTranscriptionService.h"

#include "base/DebugLog.h"
#include "base/Observable.h"
#include "speech/local/BackgroundWork.h"
#include "speech/local/LocalModelEngine.h"

namespace tirn {

namespace {

constexpr int kMaxPromptTokens = 223;
// One second of sound at 16 kHz.
constexpr int kWarmUpSamples = 16000;

void flow(const QString& text)
{
    debugLog(WhisperTranscriptionService::logPrefix() + text, QStringLiteral("FLOW"));
}

} // namespace

QString WhisperModelState::debugName() const
{
    switch (m_kind) {
    case Kind::failed:
        return QStringLiteral("failed(") + m_message + QLatin1Char(')');
    case Kind::notLoaded:
        return QStringLiteral("notLoaded");
    case Kind::loading:
        return QStringLiteral("loading");
    case Kind::ready:
        return QStringLiteral("ready");
    }
    return {};
}

WhisperTranscriptionService& WhisperTranscriptionService::shared()
{
    static auto* service = new WhisperTranscriptionService();
    return *service;
}

WhisperTranscriptionService::WhisperTranscriptionService(WhisperPackage& package, QObject* parent)
    : QObject(parent), m_package(&package)
{
    // Registers the state with Qt's meta-type system, which queued signal connections need to copy
    // their arguments.
    qRegisterMetaType<tirn::WhisperModelState>();
}

QString WhisperTranscriptionService::logPrefix()
{
    return QStringLiteral("APP Whisper: ");
}

// Looks only at the prefix: "tiny" becomes "openai_whisper-base", while an unknown name starting
// with "openai_whisper" is kept and fails later, when the pipeline is created. The other methods
// compare m_loadedModel with this normalized form.
QString WhisperTranscriptionService::normalizedVariant(const QString& variant)
{
    if (variant.startsWith(QLatin1String("openai_whisper")) || variant.startsWith(QLatin1String("distil")))
        return variant;
    return QStringLiteral("openai_whisper-base");
}

std::optional<QString> WhisperTranscriptionService::decodingLanguage(const QString& setting)
{
    if (setting == QLatin1String("auto"))
        return std::nullopt;
    // Region suffixes are dropped and case is levelled: "fr-FR" and "FR" both give "fr". A setting
    // shorter than two characters is treated like "auto", with no language set.
    const QString code = setting.left(2).toLower();
    if (code.size() < 2)
        return std::nullopt;
    return code;
}

std::optional<QList<int>> WhisperTranscriptionService::promptTokens(const WhisperTokenizer* tokenizer,
                                                                    const std::optional<QString>& prompt)
{
    if (!tokenizer || !prompt || prompt->isEmpty())
        return std::nullopt;
    const int special = tokenizer->specialTokenBegin();
    QList<int> ordinary;
    for (int id : tokenizer->encode(QStringLiteral(" ") + *prompt)) {
        // Ids from specialTokenBegin upwards are control tokens, so they are left out and the
        // prompt carries plain text only.
        if (id < special)
            ordinary.append(id);
    }
    if (ordinary.isEmpty())
        return std::nullopt;
    // The beginning of a long prompt is kept: of 300 ordinary tokens, the first 223 remain.
    if (ordinary.size() > kMaxPromptTokens)
        ordinary = ordinary.first(kMaxPromptTokens);
    return ordinary;
}

WhisperDecodingOptions WhisperTranscriptionService::decodingOptions(const QString& language,
                                                                    const std::optional<QString>& prompt,
                                                                    const WhisperTokenizer* tokenizer)
{
    WhisperDecodingOptions options;
    options.language = decodingLanguage(language);
    // Stays absent for pipelines made by WhisperPackage::createPipeline, since they have no
    // tokenizer.
    options.promptTokens = promptTokens(tokenizer, prompt);
    return options;
}

void WhisperTranscriptionService::setModelState(const ModelState& state)
{
    setIfChanged(this, m_modelState, state, &WhisperTranscriptionService::modelStateChanged);
}

// Also true while the model is still loading, because load records the name together with the task
// before it waits.
bool WhisperTranscriptionService::isLoadedOrLoading(const QString& variant) const
{
    if (!m_loadedModel || *m_loadedModel != normalizedVariant(variant))
        return false;
    return m_pipe || m_initTask;
}

QCoro::Task<WhisperTranscriptionService::PipelineResult> WhisperTranscriptionService::load(QString variant)
{
    const QString name = normalizedVariant(variant);
    if (m_pipe && m_loadedModel == name) {
        const PipelineResult resident(m_pipe);
        co_return resident;
    }
    if (m_initTask && m_loadedModel == name) {
        // The copy keeps the task usable during the wait even if m_initTask is reset or replaced
        // meanwhile.
        const SharedTask<PipelineResult> running = *m_initTask;
        co_return co_await running.result();
    }

    // A new variant replaces the resident one at once: one model in memory at a time.
    setModelState(ModelState::loading());
    // Only the service's own reference is dropped. A transcription or warm-up still running holds
    // another, so the old model is freed when that work ends.
    m_pipe.reset();
    const qint64 generation = ++m_loadGeneration;
    flow(QStringLiteral("loading model ") + name + QStringLiteral("…"));
    WhisperPackage* pkg = m_package;
    auto task = SharedTask<PipelineResult>::start(
        [pkg, name](CancellationToken cancel) { return pkg->createPipeline(name, std::move(cancel)); });
    m_initTask = task;
    m_loadedModel = name;

    PipelineResult result = co_await task.result();
    // Another load or an unload took over during the wait. If A starts as generation 1 and B as
    // generation 2, A finds 2 when it ends: its own caller still gets A's result, but the shared
    // state stays with B.
    if (m_loadGeneration != generation)
        co_return result;
    if (result) {
        m_pipe = *result;
        setModelState(ModelState::ready());
        flow(QStringLiteral("model ") + name + QStringLiteral(" ready"));
        // The options are fixed here; the library decodes greedily without a prompt.
        flow(QStringLiteral("décodage glouton sans invite — non utilisés : ")
             + WhisperPipeline::unusedOptions(WhisperDecodingOptions()).join(QStringLiteral(", ")));
    } else {
        // Clearing both lets the next call for this variant start afresh instead of joining the
        // failed task. After a success the task stays in place, and later calls are answered from
        // m_pipe.
        m_initTask.reset();
        m_loadedModel.reset();
        setModelState(ModelState::failed(result.error().localizedDescription()));
        flow(QStringLiteral("load FAILED (") + name + QStringLiteral("): ")
             + LocalModelEngine::failureLogText(result.error()));
    }
    co_return result;
}

QCoro::Task<> WhisperTranscriptionService::warmUp()
{
    if (!m_pipe)
        co_return;
    // This reference keeps the model alive if it is unloaded while the silence is being decoded.
    const std::shared_ptr<WhisperPipeline> pipe = m_pipe;
    std::function<Expected<bool, Failure>()> work = [pipe]() -> Expected<bool, Failure> {
        // The text and any failure are ignored: the run serves only to put the model through one
        // decoding before real use.
        const std::vector<float> silence(kWarmUpSamples, 0.0f);
        (void)pipe->transcribe(silence);
        return true;
    };
    co_await runInBackground<bool>(std::move(work));
    // Read after the wait, so "?" is logged if the model was unloaded in the meantime.
    flow(QStringLiteral("warmup done (") + m_loadedModel.value_or(QStringLiteral("?")) + QStringLiteral(")"));
}

QCoro::Task<Expected<QString, Failure>> WhisperTranscriptionService::transcribe(QString audioPath, QString variant,
                                                                                QString language,
                                                                                std::optional<QString> prompt)
{
    auto loaded = co_await load(variant);
    if (!loaded)
        co_return unexpected(loaded.error());
    // From here on the call has its own reference, so unloading or switching models does not
    // disturb it.
    const std::shared_ptr<WhisperPipeline> pipe = *loaded;
    const WhisperDecodingOptions options = decodingOptions(language, prompt, pipe->tokenizer());
    // Reading the audio file and decoding it both happen here, away from the calling thread. The
    // window texts are joined with single spaces, and a recording without windows gives an empty
    // text rather than a failure.
    std::function<Expected<QString, Failure>()> work = [pipe, audioPath, options]() -> Expected<QString, Failure> {
        auto texts = pipe->transcribe(audioPath, options);
        if (!texts)
            return unexpected(texts.error());
        return texts->join(QLatin1Char(' ')).trimmed();
    };
    auto text = co_await runInBackground<QString>(std::move(work));
    co_return text;
}

void WhisperTranscriptionService::dropResident()
{
    // Advanced before the cancel, so a load that ends because of it already counts as outdated and
    // cannot set the state to ready or failed over the notLoaded set below.
    ++m_loadGeneration;
    if (m_initTask)
        m_initTask->cancel();
    m_pipe.reset();
    m_loadedModel.reset();
    m_initTask.reset();
    setModelState(ModelState::notLoaded());
}

void WhisperTranscriptionService::unloadDeletedModel(const QString& variant)
{
    const QString name = normalizedVariant(variant);
    // Deleting one variant leaves a different resident model alone. A variant that is still
    // loading is matched too, and its load is cancelled.
    if (!m_loadedModel || (*m_loadedModel != name && *m_loadedModel != variant))
        return;
    dropResident();
    flow(QStringLiteral("unloaded ") + name + QStringLiteral(" (model deleted)"));
}

void WhisperTranscriptionService::unloadAll()
{
    // After a failed load all three are already empty, so this returns early and the failed state
    // with its message stays visible.
    if (!m_pipe && !m_loadedModel && !m_initTask)
        return;
    dropResident();
    flow(QStringLiteral("unloaded all (models deleted)"));
}

} // namespace tirn
