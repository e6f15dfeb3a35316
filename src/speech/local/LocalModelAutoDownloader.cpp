/*
 * Downloads the on-device models the modes need and loads the active mode's engine ahead of use. A
 * run walks the modes one at a time and hands each missing model to the engine or store that owns
 * it; the outcome decides whether its key enters m_attempted, which holds back further tries.
 * Calls made during a run are folded into it through m_rerunRequested. Prewarms are detached
 * loads, one per descriptor in m_prewarmsInFlight, and m_alive tells them whether the object still
 * exists. The timed wait and the removal of partial downloads use none of this state.
 */
#include "speech/local/LocalModelAutoDownloader.h"

#include "base/DebugLog.h"
#include "base/Detached.h"
#include "core/SharedDefaults.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"
#include "speech/local/LocalModelIntegrity.h"
#include "speech/local/NemotronEnTranscriptionService.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/OnDeviceEngine.h"
#include "speech/local/ParakeetTranscriptionService.h"
#include "speech/local/PocketSphinxRecognizer.h"
#include "speech/local/SystemRecognizerCache.h"
#include "speech/local/UnifiedTranscriptionService.h"
#include "speech/local/WhisperModelStore.h"
#include "speech/local/WhisperTranscriptionService.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

namespace tirn {

// Only an end signalled after the connection below is seen, so a caller must first check that the
// task is still running, as awaitCompletion does. The notifier must stay alive during the wait.
QCoro::Task<bool> awaitFinishWithin(const TaskFinishNotifier* notifier, std::chrono::milliseconds limit)
{
    // Whichever of the two comes first decides; the other finds the outcome already set.
    struct Race {
        std::optional<bool> outcome;
        TaskFinishNotifier decided;
        QTimer timer;
    };
    auto race = std::make_shared<Race>();
    // The handlers capture this plain pointer because a shared one, stored in a connection of the
    // race's own timer, would keep the race alive for good. Both connections have `decided` as
    // their context, so they go away with the race and the pointer cannot outlive it.
    Race* r = race.get();
    const auto decide = [r](bool value) {
        if (r->outcome)
            return;
        r->outcome = value;
        Q_EMIT r->decided.finished();
    };
    QObject::connect(notifier, &TaskFinishNotifier::finished, &r->decided, [decide] { decide(true); });
    r->timer.setSingleShot(true);
    QObject::connect(&r->timer, &QTimer::timeout, &r->decided, [decide] { decide(false); });
    // Even a limit of 0 fires from the event loop, hence after the co_await below has begun to
    // listen.
    r->timer.start(limit);
    co_await qCoro(&r->decided, &TaskFinishNotifier::finished);
    co_return race->outcome.value_or(false);
}

// Cancellation comes in two shapes: the one Failure knows itself, and a generic error recognised
// by its domain whatever its code.
bool LocalModelAutoDownloader::isCancellation(const Failure& error)
{
    if (error.isCancellation())
        return true;
    const auto* generic = error.genericError();
    return generic && generic->domain == QLatin1String("TaskCancellation");
}

void LocalModelAutoDownloader::removePartialDownloads(const QString& folder)
{
    if (!QFileInfo::exists(folder))
        return;
    QStringList collected;
    // AllEntries brings folders as well as files, and Hidden brings names that start with a dot;
    // both can carry the suffixes looked for.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name.endsWith(QLatin1String(".partial")) || name.endsWith(QLatin1String(".etag")))
            collected.append(path);
    }
    // Deletion waits until the walk is over, so the iterator never moves through a tree that is
    // changing. A collected folder may take other collected entries with it; removing those again
    // does nothing, though the logged count still includes them.
    for (const QString& path : std::as_const(collected)) {
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    if (!collected.isEmpty()) {
        debugLog(QStringLiteral("APP Modèles: ") + QString::number(collected.size())
                     + QStringLiteral(" fichier(s) partiel(s) supprimé(s) (") + QFileInfo(folder).fileName()
                     + QStringLiteral(")"),
                 QStringLiteral("FLOW"));
    }
}

namespace {

void flow(const QString& text)
{
    debugLog(text, QStringLiteral("FLOW"));
}

int effectiveChunk(const TranscriptionMode& mode)
{
    std::optional<int> override;
    // The round trip through int rejects values that do not fit: 4294968296 would narrow to 1000,
    // compare unequal and leave the override empty, so the service chooses the size as if none
    // were set.
    if (mode.nemotronChunkMs && *mode.nemotronChunkMs == qint64(int(*mode.nemotronChunkMs)))
        override = int(*mode.nemotronChunkMs);
    return NemotronTranscriptionService::effectiveChunkMs(override);
}

// The source keeps a pointer to the context, which must therefore outlive it, including the whole
// of a run that holds it. Each call fetches again, so a later pass sees modes added since, and a
// failed fetch reads as no modes.
LocalModelAutoDownloader::ModeSource modesOf(ModelContext& context)
{
    ModelContext* c = &context;
    return [c]() -> std::vector<std::shared_ptr<TranscriptionMode>> {
        auto fetched = c->fetch<TranscriptionMode>();
        if (!fetched)
            return {};
        return std::move(*fetched);
    };
}

// A load that ends, well or badly, is a finished attempt; only a cancellation is not.
template <typename R>
LocalModelAutoDownloader::Outcome outcomeOf(const R& loaded)
{
    if (!loaded && LocalModelAutoDownloader::isCancellation(loaded.error()))
        return LocalModelAutoDownloader::Outcome::cancelled;
    return LocalModelAutoDownloader::Outcome::finished;
}

// Ready is accepted because a Nemotron engine can be ready with one chunk size while the files for
// another are missing. A busy or failed engine is left alone.
bool isIdleOrReady(const EngineModelState& state)
{
    return state.is(EngineModelState::Kind::notLoaded) || state.is(EngineModelState::Kind::ready);
}

// The instance of the Latin or the multilingual Nemotron engine.
NemotronTranscriptionService* nemotronOf(const LocalModelAutoDownloader::Engines& engines, OnDeviceEngine engine)
{
    return engine == OnDeviceEngine::nemotronLatin ? engines.latin : engines.multilingual;
}

} // namespace

LocalModelAutoDownloader& LocalModelAutoDownloader::shared()
{
    // Allocated once and never deleted, so the destructor does not run at exit while detached
    // loads may still refer to the object.
    static auto* downloader = new LocalModelAutoDownloader(
        Engines{&NemotronTranscriptionService::sharedLatin(), &NemotronTranscriptionService::sharedMultilingual(),
                &NemotronEnTranscriptionService::shared(), &UnifiedTranscriptionService::shared(),
                &ParakeetTranscriptionService::shared(), &WhisperTranscriptionService::shared(),
                &WhisperModelStore::shared(), &SystemRecognizerCache::shared()});
    return *downloader;
}

LocalModelAutoDownloader::LocalModelAutoDownloader(Engines engines) : m_engines(engines)
{
}

// The chunk size is part of the key, so changing it on a mode allows a new attempt even after the
// same model was tried with another size.
QString LocalModelAutoDownloader::attemptKey(const TranscriptionMode& mode)
{
    return mode.transcriptionProviderRaw + QLatin1Char(':') + mode.transcriptionModel + QLatin1Char(':')
        + QString::number(effectiveChunk(mode));
}

// Expects one of the two providers that run lets through; whatever is not "parakeet" is looked up
// as a Whisper model.
bool LocalModelAutoDownloader::isMissing(const TranscriptionMode& mode) const
{
    if (mode.transcriptionProviderRaw == QLatin1String("parakeet"))
        return m_engines.whisperStore->localModelMissing(mode.transcriptionModel, effectiveChunk(mode));
    // "whisperKit"
    const auto& paths = m_engines.whisperStore->paths();
    const auto it = paths.constFind(mode.transcriptionModel);
    // A recorded path is not enough: a model whose files were deleted from the disk is missing
    // too.
    return it == paths.constEnd() || !QFileInfo::exists(WhisperModelStore::absolutePath(*it));
}

QCoro::Task<> LocalModelAutoDownloader::run(ModelContext& context)
{
    // The source points at the context, so the caller must keep the context alive until this task
    // ends.
    ModeSource modes = modesOf(context);
    co_await run(std::move(modes));
}

QCoro::Task<> LocalModelAutoDownloader::run(ModeSource modes)
{
    // The download loop suspends, so a second call can arrive in the middle of it. That call only
    // leaves a request and returns, which keeps downloads one at a time.
    if (m_isRunning) {
        m_rerunRequested = true;
        co_return;
    }
    m_isRunning = true;
    do {
        // Cleared before the modes are read, so a request that arrives during the pass survives to
        // the loop's test and leads to another pass.
        m_rerunRequested = false;
        const std::vector<std::shared_ptr<TranscriptionMode>> all = modes();
        for (const std::shared_ptr<TranscriptionMode>& mode : all) {
            const QString provider = mode->transcriptionProviderRaw;
            if (provider != QLatin1String("parakeet") && provider != QLatin1String("whisperKit"))
                continue;
            // Checked at the mode's turn rather than up front: an earlier download in this pass
            // may already have brought a model that two modes share.
            if (!isMissing(*mode))
                continue;
            const QString key = attemptKey(*mode);
            if (m_attempted.contains(key))
                continue;
            // The key and the model name are copied before the wait, so the record and the log
            // name what was really tried even if the mode is edited meanwhile.
            const QString model = mode->transcriptionModel;
            flow(QStringLiteral("APP AutoDownload: modèle manquant ") + model + QStringLiteral(" (mode « ") + mode->name
                 + QStringLiteral(" ») → téléchargement…"));
            const Outcome outcome = co_await downloadMissingModel(mode);
            // Real failures are recorded as well, which stops a broken download from repeating on
            // every run. Skipped and cancelled models are not recorded and stay open to the next
            // pass.
            if (outcome == Outcome::finished)
                m_attempted.insert(key);
            else if (outcome == Outcome::cancelled)
                flow(QStringLiteral("APP AutoDownload: ") + model
                     + QStringLiteral(" annulé — retentera cette session"));
        }
    } while (m_rerunRequested);
    // This only starts the load and does not wait for it, so the run can end while the engine is
    // still loading.
    prewarmActiveMode(modes, Priority::utility);
    m_isRunning = false;
}

// Fetches through the engine's own load, or through the store for Whisper. The result is skipped
// when no on-device engine serves the model or when its owner is in no state to start, so nothing
// was tried. The shared pointer, taken by value, keeps the mode alive across the waits.
QCoro::Task<LocalModelAutoDownloader::Outcome> LocalModelAutoDownloader::downloadMissingModel(
    std::shared_ptr<TranscriptionMode> mode)
{
    const QString model = mode->transcriptionModel;
    const int chunk = effectiveChunk(*mode);
    const std::optional<OnDeviceEngine> onDevice = on_device_engine::forModel(mode->transcriptionProvider(), model);
    if (!onDevice)
        co_return Outcome::skipped;
    switch (*onDevice) {
    case OnDeviceEngine::nemotronLatin:
    case OnDeviceEngine::nemotronMultilingual: {
        NemotronTranscriptionService* engine = nemotronOf(m_engines, *onDevice);
        if (!isIdleOrReady(engine->modelState()))
            co_return Outcome::skipped;
        const auto loaded = co_await engine->load(chunk);
        co_return outcomeOf(loaded);
    }
    case OnDeviceEngine::nemotronEnglish: {
        if (!isIdleOrReady(m_engines.english->modelState()))
            co_return Outcome::skipped;
        const auto loaded = co_await m_engines.english->load(chunk);
        co_return outcomeOf(loaded);
    }
    case OnDeviceEngine::parakeetUnified: {
        // This load takes no chunk size, so unlike Nemotron a ready engine has no other variant to
        // fetch and only notLoaded qualifies. The same holds for parakeetTDT below.
        if (!m_engines.unified->modelState().is(EngineModelState::Kind::notLoaded))
            co_return Outcome::skipped;
        const auto loaded = co_await m_engines.unified->load();
        co_return outcomeOf(loaded);
    }
    case OnDeviceEngine::parakeetTDT: {
        if (!m_engines.parakeet->modelState().is(EngineModelState::Kind::notLoaded))
            co_return Outcome::skipped;
        const auto loaded = co_await m_engines.parakeet->load();
        co_return outcomeOf(loaded);
    }
    case OnDeviceEngine::whisper: {
        for (const WhisperModel& entry : WhisperModel::all()) {
            if (entry.variant != model)
                continue;
            WhisperModelStore* store = m_engines.whisperStore;
            // A download already going must not be started twice, and one that left an error is
            // not retried while the store still holds that error.
            if (store->progress().contains(entry.variant) || store->errors().contains(entry.variant))
                co_return Outcome::skipped;
            co_await store->download(entry);
            // The store keeps no trace of a cancelled download: neither a folder nor an
            // error. Such a model is tried again by the next run, as the engines' are.
            if (!store->isDownloaded(entry.variant) && !store->errors().contains(entry.variant))
                co_return Outcome::cancelled;
            co_return Outcome::finished;
        }
        // The model name matches no known Whisper variant, so there is nothing to download.
        co_return Outcome::skipped;
    }
    }
    co_return Outcome::skipped;
}

void LocalModelAutoDownloader::prewarmActiveMode(ModelContext& context, Priority priority)
{
    prewarmActiveMode(modesOf(context), priority);
}

// Does nothing when no active mode is stored, when the stored text is not a UUID or when no mode
// has that id.
void LocalModelAutoDownloader::prewarmActiveMode(const ModeSource& modes, Priority priority)
{
    const std::optional<QString> stored = SharedDefaults::string(SharedDefaultsKey::activeModeID);
    if (!stored)
        return;
    const QUuid id = QUuid::fromString(*stored);
    // Malformed text parses to the null UUID; without this test it would match a mode whose id is
    // null.
    if (id.isNull())
        return;
    for (const std::shared_ptr<TranscriptionMode>& mode : modes()) {
        if (mode->id == id) {
            prewarm(*mode, priority);
            return;
        }
    }
}

// Each case asks two things before starting a load: whether the engine is free to take this model,
// and whether the files are on disk. The second matters because load is also what
// downloadMissingModel uses to fetch a model, so without it a prewarm could start a download.
void LocalModelAutoDownloader::prewarm(const TranscriptionMode& mode, Priority priority)
{
    const QString model = mode.transcriptionModel;
    const int chunk = effectiveChunk(mode);
    const QString size = QString::number(chunk);
    const std::optional<OnDeviceEngine> onDevice = on_device_engine::forModel(mode.transcriptionProvider(), model);
    if (!onDevice) {
        if (mode.transcriptionProvider() == TranscriptionProvider::apple)
            prewarmSystemRecognizer(mode, priority);
        return;
    }
    switch (*onDevice) {
    case OnDeviceEngine::nemotronLatin:
    case OnDeviceEngine::nemotronMultilingual: {
        NemotronTranscriptionService* engine = nemotronOf(m_engines, *onDevice);
        const EngineModelState state = engine->modelState();
        // An engine that is ready with the wanted chunk size needs nothing; one that is ready with
        // another size counts as idle, since a load would switch it.
        const bool idle = state.is(EngineModelState::Kind::notLoaded)
            || (state.is(EngineModelState::Kind::ready) && !engine->isLoadedOrLoading(chunk));
        // The folder depends on the normalized chunk size, so a model installed for one size does
        // not pass for another. The metadata file alone stands for an installed model.
        if (!idle
            || !LocalModelIntegrity::allFilesExist(
                engine->modelFolder(NemotronTranscriptionService::normalizedChunkMs(chunk)),
                {SpeechPackage::metadataFileName()}))
            return;
        const QString raw = NemotronTranscriptionService::rawValue(engine->variant());
        // Variant and size are both in the descriptor, so a prewarm in flight for one size does
        // not hold back a prewarm for another.
        startPrewarm(QStringLiteral("nemotron:") + raw + QLatin1Char(':') + size, priority,
                     [engine, raw, chunk, size]() -> QCoro::Task<> {
                         flow(QStringLiteral("APP Prewarm: Nemotron(") + raw + QStringLiteral(", ") + size
                              + QStringLiteral(" ms)…"));
                         const auto loaded = co_await engine->load(chunk);
                         // A prewarm is only an attempt to save time: its failure is dropped here
                         // and does not enter m_attempted.
                         Q_UNUSED(loaded);
                     });
        return;
    }
    case OnDeviceEngine::nemotronEnglish: {
        NemotronEnTranscriptionService* engine = m_engines.english;
        const EngineModelState state = engine->modelState();
        const bool idle = state.is(EngineModelState::Kind::notLoaded)
            || (state.is(EngineModelState::Kind::ready) && !engine->isLoadedOrLoading(chunk));
        if (!idle || !engine->isInstalled(chunk))
            return;
        startPrewarm(QStringLiteral("nemotron-en:") + size, priority, [engine, chunk, size]() -> QCoro::Task<> {
            flow(QStringLiteral("APP Prewarm: NemotronEN (") + size + QStringLiteral(" ms)…"));
            const auto loaded = co_await engine->load(chunk);
            Q_UNUSED(loaded);
        });
        return;
    }
    case OnDeviceEngine::parakeetUnified: {
        UnifiedTranscriptionService* engine = m_engines.unified;
        // There is a single model here, so a ready engine already holds it and only notLoaded
        // leaves work to do.
        if (!engine->modelState().is(EngineModelState::Kind::notLoaded)
            || !LocalModelIntegrity::allFilesExist(engine->modelFolder(), {SpeechPackage::metadataFileName()}))
            return;
        startPrewarm(QStringLiteral("parakeet-unified"), priority, [engine]() -> QCoro::Task<> {
            flow(QStringLiteral("APP Prewarm: ParakeetUnified…"));
            const auto loaded = co_await engine->load();
            Q_UNUSED(loaded);
        });
        return;
    }
    case OnDeviceEngine::parakeetTDT: {
        ParakeetTranscriptionService* engine = m_engines.parakeet;
        if (!engine->modelState().is(EngineModelState::Kind::notLoaded) || !engine->isInstalled())
            return;
        startPrewarm(QStringLiteral("parakeet"), priority, [engine]() -> QCoro::Task<> {
            flow(QStringLiteral("APP Prewarm: Parakeet…"));
            const auto loaded = co_await engine->load();
            Q_UNUSED(loaded);
        });
        return;
    }
    case OnDeviceEngine::whisper: {
        WhisperTranscriptionService* engine = m_engines.whisper;
        const WhisperModelState state = engine->modelState();
        // The same rule as for Nemotron, with the model name in place of the chunk size: ready
        // with another model counts as idle.
        const bool idle = state.is(WhisperModelState::Kind::notLoaded)
            || (state.is(WhisperModelState::Kind::ready) && !engine->isLoadedOrLoading(model));
        if (!m_engines.whisperStore->isDownloaded(model) || !idle)
            return;
        startPrewarm(QStringLiteral("whisper:") + model, priority, [engine, model]() -> QCoro::Task<> {
            flow(QStringLiteral("APP Prewarm: Whisper (") + model + QStringLiteral(")…"));
            const auto loaded = co_await engine->load(model);
            Q_UNUSED(loaded);
            // Awaited within the same operation, so the descriptor stays in flight until the
            // warm-up has ended too.
            co_await engine->warmUp();
        });
        return;
    }
    }
}

void LocalModelAutoDownloader::prewarmSystemRecognizer(const TranscriptionMode& mode, Priority priority)
{
    // Live dictation decodes on the live transcriber's own recogniser; only the file
    // path uses the cache. A language the model does not serve never reaches it.
    SystemRecognizerCache* cache = m_engines.system;
    // "auto" stands for the system's locale, given as a name such as "fr_FR", so that the support
    // check below has a real language to judge.
    const QString language = mode.language == QLatin1String("auto") ? QLocale::system().name() : mode.language;
    const PocketSphinxRecognizer::Configuration configuration = PocketSphinxRecognizer::Configuration::standard();
    // The null test comes first because the last condition calls into the cache.
    if (!cache || mode.liveTranscription || !PocketSphinxRecognizer::supportsLocale(language)
        || cache->isWarm(configuration))
        return;
    startPrewarm(QStringLiteral("apple"), priority, [cache, configuration]() -> QCoro::Task<> {
        flow(QStringLiteral("APP Prewarm: SystemRecognizer…"));
        const bool loaded = co_await cache->prewarm(configuration);
        Q_UNUSED(loaded);
    });
}

// Starts the operation without waiting for it, at most once at a time per descriptor; a repeated
// call is dropped, not queued. Once the operation ends, the same descriptor can be started again.
void LocalModelAutoDownloader::startPrewarm(const QString& descriptor, Priority priority,
                                            std::function<QCoro::Task<>()> operation)
{
    Q_UNUSED(priority);
    if (m_prewarmsInFlight.contains(descriptor))
        return;
    // Inserted before the start because an operation that never suspends could finish inside
    // startDetached; its removal would then come first and the descriptor would stay in the set.
    m_prewarmsInFlight.insert(descriptor);
    // The coroutine captures nothing and takes all it needs as parameters, which are copied into
    // its frame. Captures would live in this lambda object, which is gone once startPrewarm
    // returns. Holding `op` in the frame also keeps the operation's own captures valid until it
    // ends.
    const auto body = [](LocalModelAutoDownloader* self, std::shared_ptr<bool> alive, QString key,
                         std::function<QCoro::Task<>()> op) -> QCoro::Task<> {
        co_await op();
        // The downloader may be destroyed while the load runs. The flag is shared and its
        // destructor sets it to false, so `self` is touched only while it still exists; this
        // relies on both happening on the main thread.
        if (*alive)
            self->m_prewarmsInFlight.remove(key);
    };
    startDetached(body(this, m_alive, descriptor, std::move(operation)));
}

} // namespace tirn
