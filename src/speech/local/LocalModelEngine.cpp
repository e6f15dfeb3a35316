/*
 * Loads a speech model, shares that one load among its callers and publishes its state and
 * progress. A load passes from loadWholeModel or loadWindow to startLoad, whose body fetches the
 * files and then builds the recogniser in the background, while progress reports travel back
 * through a relay to the main thread. Starting, cancelling, deleting and resetting each raise
 * m_loadGeneration, so a load or report that still carries an older number leaves the engine's
 * fields alone. m_initTask is what later callers join; it stays set beside m_manager after a
 * success and is cleared after a failure.
 */
#include "speech/local/LocalModelEngine.h"

#include "base/DebugLog.h"
#include "base/Observable.h"
#include "speech/local/BackgroundWork.h"
#include "speech/local/LocalModelAutoDownloader.h"
#include "speech/local/LocalModelIntegrity.h"
#include "speech/local/ModelDownloadFailure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>

namespace tirn {

// Carries progress reports from whatever thread the package reports on to the engine on
// the main thread. It outlives the engine while reports are in flight and then drops them.
class ProgressRelay : public QObject {
public:
    explicit ProgressRelay(LocalModelEngine* engine) : engine(engine) {}
    QPointer<LocalModelEngine> engine;
};

namespace {

// An enumerator missing here would fall out of the switch and give an empty name, so a new code
// needs its own case.
QString networkCodeName(NetworkError::Code code)
{
    switch (code) {
    case NetworkError::Code::timedOut:
        return QStringLiteral("timedOut");
    case NetworkError::Code::networkConnectionLost:
        return QStringLiteral("networkConnectionLost");
    case NetworkError::Code::notConnectedToInternet:
        return QStringLiteral("notConnectedToInternet");
    case NetworkError::Code::cannotConnectToHost:
        return QStringLiteral("cannotConnectToHost");
    case NetworkError::Code::cannotFindHost:
        return QStringLiteral("cannotFindHost");
    case NetworkError::Code::cancelled:
        return QStringLiteral("cancelled");
    case NetworkError::Code::secureConnectionFailed:
        return QStringLiteral("secureConnectionFailed");
    case NetworkError::Code::badServerResponse:
        return QStringLiteral("badServerResponse");
    case NetworkError::Code::dataLengthExceedsMaximum:
        return QStringLiteral("dataLengthExceedsMaximum");
    case NetworkError::Code::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

} // namespace

// The engine keeps a plain pointer to the package and hands it on to the load bodies, so the
// package must outlive both. The relay's last reference may be dropped on a reporting thread,
// hence deleteLater, which destroys it through its own thread's event loop.
LocalModelEngine::LocalModelEngine(SpeechPackage& package, QObject* parent)
    : QObject(parent),
      m_package(&package),
      m_relay(new ProgressRelay(this), [](ProgressRelay* relay) { relay->deleteLater(); })
{
    // Queued connections need the type registered before they can carry modelStateChanged's
    // argument.
    qRegisterMetaType<tirn::EngineModelState>();
}

LocalModelEngine::~LocalModelEngine() = default;

QString LocalModelEngine::failureLogText(const Failure& error)
{
    if (const auto* api = error.apiError())
        return QStringLiteral("APIError: ") + api->errorDescription();
    if (const auto* network = error.networkError()) {
        // An empty detail leaves just the code, "NetworkError(timedOut)"; the detail "slow" gives
        // "NetworkError(timedOut): slow".
        QString text = QStringLiteral("NetworkError(") + networkCodeName(network->code) + QLatin1Char(')');
        if (!network->detail.isEmpty())
            text += QStringLiteral(": ") + network->detail;
        return text;
    }
    // Reached once the two other kinds are ruled out; the pointer is used untested, so a new kind
    // of Failure needs its own branch above.
    const auto* generic = error.genericError();
    return generic->domain + QLatin1Char('(') + QString::number(generic->code) + QStringLiteral("): ")
        + generic->description;
}

using Self = LocalModelEngine;
void Self::setModelState(const EngineModelState& state)
{
    setIfChanged(this, m_modelState, state, &Self::modelStateChanged);
}
void Self::setDownloadProgress(double progress)
{
    setIfChanged(this, m_downloadProgress, progress, &Self::downloadProgressChanged);
}

// The handler may be called on any thread: it copies the report and queues it for the relay's
// thread. Both lambdas hold the relay by shared pointer, so it exists until the queued call has
// run, and the engine pointer is first looked at there.
ProgressHandler LocalModelEngine::progressHandler(quint64 generation, bool installed, ProgressRule rule)
{
    std::shared_ptr<ProgressRelay> relay = m_relay;
    return [relay, generation, installed, rule](const ModelProgress& report) {
        QMetaObject::invokeMethod(
            relay.get(),
            [relay, generation, installed, rule, report] {
                if (relay->engine)
                    relay->engine->applyProgress(generation, report, installed, rule);
            },
            Qt::QueuedConnection);
    };
}

void LocalModelEngine::applyProgress(quint64 generation, const ModelProgress& report, bool installed, ProgressRule rule)
{
    // A report queued before a cancel or a reset can arrive afterwards, and would otherwise
    // overwrite the progress of the next load.
    if (generation != m_loadGeneration)
        return;
    setDownloadProgress(report.fraction);
    // A finished load keeps its generation, so its last reports still get this far. Without this
    // test one of them could turn `ready` or `failed` back into `downloading`.
    if (m_modelState.is(EngineModelState::Kind::downloading) || m_modelState.is(EngineModelState::Kind::optimizing)) {
        // With `installed` true and a report outside the compiling phase, compilingOrInstalled
        // gives `optimizing` and compilingOnly gives `downloading`.
        const bool optimizing = report.phase == ModelProgress::Phase::compiling
            || (rule == ProgressRule::compilingOrInstalled && installed);
        setModelState(optimizing ? EngineModelState::optimizing() : EngineModelState::downloading());
    }
}

// The arguments are taken by value because the coroutine uses them after suspending, when the
// caller's copies may be gone.
QCoro::Task<LocalModelEngine::LoadResult> LocalModelEngine::downloadAndCreate(SpeechPackage* package,
                                                                              HubRepository repository, QString folder,
                                                                              ProgressHandler progress,
                                                                              CancellationToken cancel,
                                                                              std::function<LoadResult()> create)
{
    auto downloaded = co_await package->fetch(repository, folder, progress, cancel);
    if (!downloaded)
        co_return unexpected(downloaded.error());
    // The cancel may come when the fetch has already succeeded; stopping here avoids building a
    // recogniser that nobody will keep.
    if (cancel.isCancelled())
        co_return unexpected(Failure::cancelled());
    // Creation sends no progress of its own here, so this report moves the state to `optimizing`.
    // Once it is applied, cancelDownload does nothing, as it acts on `downloading` alone.
    progress({1.0, ModelProgress::Phase::compiling, 0, 0, QStringLiteral("encoder")});
    // The creation is not given the token, so a cancel from here on does not interrupt it; the
    // generation check in startLoad discards what it yields.
    auto created = co_await runInBackground<std::shared_ptr<Recognizer>>(std::move(create));
    co_return created;
}

LocalModelEngine::LoadBody LocalModelEngine::streamingBody(SpeechPackage* package, HubRepository repository,
                                                           QString folder)
{
    // This lambda is not itself a coroutine: it copies its captures into the arguments of
    // downloadAndCreate, so the running load does not depend on the lambda staying alive.
    return [package, repository, folder](ProgressHandler progress, CancellationToken cancel) {
        std::function<LoadResult()> create = [backend = package->backend(), folder]() -> LoadResult {
            auto created = backend->createStreaming(StreamingRecognizerConfig{SpeechPackage::transducerFiles(folder)});
            if (!created)
                return unexpected(created.error());
            // The concrete type is given up here, and typedResult later casts back without
            // checking. An engine must therefore pair this body with StreamingRecognizer, as
            // loadWindow does, and offlineBody with OfflineRecognizer.
            return std::static_pointer_cast<Recognizer>(*created);
        };
        return downloadAndCreate(package, repository, folder, std::move(progress), std::move(cancel),
                                 std::move(create));
    };
}

LocalModelEngine::LoadBody LocalModelEngine::offlineBody(SpeechPackage* package, HubRepository repository,
                                                         QString folder)
{
    return [package, repository, folder](ProgressHandler progress, CancellationToken cancel) {
        // The file list is built when this function runs, which is after the fetch has succeeded.
        std::function<LoadResult()> create = [backend = package->backend(), folder]() -> LoadResult {
            auto created = backend->createOffline(OfflineRecognizerConfig{SpeechPackage::transducerFiles(folder)});
            if (!created)
                return unexpected(created.error());
            return std::static_pointer_cast<Recognizer>(*created);
        };
        return downloadAndCreate(package, repository, folder, std::move(progress), std::move(cancel),
                                 std::move(create));
    };
}

QCoro::Task<Expected<std::shared_ptr<OfflineRecognizer>, Failure>> LocalModelEngine::loadWholeModel(WholeModelLoad spec)
{
    // m_initTask is still set after a successful load, so testing the recogniser first answers
    // without waiting on the finished task.
    if (m_manager)
        co_return typedResult<OfflineRecognizer>(LoadResult(m_manager));
    if (m_initTask) {
        const LoadResult joined = co_await joinLoad();
        co_return typedResult<OfflineRecognizer>(joined);
    }
    const QString folder = m_package->folder(spec.repository);
    LoadPlan plan;
    plan.installed = false;
    plan.rule = ProgressRule::compilingOnly;
    plan.startLine = spec.prefix + spec.startText;
    plan.failedPrefix = spec.prefix + spec.failedText;
    plan.body = offlineBody(m_package, SpeechPackage::hubRepository(spec.repository), folder);
    plan.onReady = [folder, spec](qint64) {
        debugLog(spec.prefix + spec.readyText, QStringLiteral("FLOW"));
        warnIfLayoutOff(spec.prefix, folder, spec.layout);
    };
    const LoadResult loaded = co_await startLoad(std::move(plan));
    co_return typedResult<OfflineRecognizer>(loaded);
}

QCoro::Task<> LocalModelEngine::cancelWholeModel(WholeModelLoad spec)
{
    const QString folder = m_package->folder(spec.repository);
    co_await cancelModelDownload(spec.prefix, folder);
}

QCoro::Task<> LocalModelEngine::validateWholeModel(WholeModelLoad spec)
{
    const QString folder = m_package->folder(spec.repository);
    co_await removeDamagedModel(spec.prefix, folder, spec.layout);
}

QCoro::Task<Expected<std::shared_ptr<StreamingRecognizer>, Failure>> LocalModelEngine::loadWindow(WindowLoad spec)
{
    const int size = spec.size;
    const std::optional<LoadResult> current = co_await currentWindowLoad(m_loadedChunkMs, size);
    if (current)
        co_return typedResult<StreamingRecognizer>(*current);

    const QString folder = spec.folder;
    const bool checksInstalled = spec.checksInstalled;
    // Must be read before the load starts, since the fetch may add the file. The metadata file
    // alone stands for an installed window here; the strict check comes in onReady and just warns.
    const bool installed =
        checksInstalled && LocalModelIntegrity::allFilesExist(folder, {SpeechPackage::metadataFileName()});
    // Set after currentWindowLoad, whose reset would clear it, and before startLoad, so that
    // callers arriving during the load recognise this window and join it.
    m_loadedChunkMs = size;

    const QString prefix = spec.prefix;
    const ModelLayout layout = spec.layout;
    LoadPlan plan;
    plan.installed = installed;
    plan.rule = checksInstalled ? ProgressRule::compilingOrInstalled : ProgressRule::compilingOnly;
    plan.startLine = prefix + QStringLiteral("download/load (") + QString::number(size) + QStringLiteral(" ms)…");
    plan.failedPrefix = prefix + QStringLiteral("FAILED: ");
    plan.body = streamingBody(m_package, SpeechPackage::hubRepository(spec.repository, size), folder);
    // Everything is captured by value because this runs when the load ends; `installed` keeps the
    // answer from before the fetch, so the line tells a plain load from a download.
    plan.onReady = [prefix, folder, layout, size, checksInstalled, installed](qint64 elapsedMs) {
        QString line = prefix + QStringLiteral("ready en ") + QString::number(elapsedMs) + QStringLiteral(" ms");
        if (checksInstalled)
            line += QStringLiteral(" (")
                + (installed ? QStringLiteral("chargement") : QStringLiteral("téléchargement+chargement"))
                + QStringLiteral(")");
        debugLog(line, QStringLiteral("FLOW"));
        warnIfLayoutOff(prefix, folder, layout, size);
    };
    const LoadResult loaded = co_await startLoad(std::move(plan));
    co_return typedResult<StreamingRecognizer>(loaded);
}

QCoro::Task<> LocalModelEngine::deleteAllWindows(QString prefix, QString folder)
{
    co_await deleteModel(folder);
    debugLog(prefix + QStringLiteral("modèle supprimé (rangée, toutes fenêtres)"), QStringLiteral("FLOW"));
}

QCoro::Task<std::optional<LocalModelEngine::LoadResult>> LocalModelEngine::currentWindowLoad(std::optional<int> loaded,
                                                                                             int size)
{
    // A failed load leaves its window number behind with neither recogniser nor task, so asking
    // for the same window again falls through and starts afresh. With 560 loaded, a request for
    // 1120 resets first; with nothing loaded there is nothing to drop.
    if (loaded == size) {
        if (m_manager)
            co_return LoadResult(m_manager);
        if (m_initTask) {
            const LoadResult joined = co_await joinLoad();
            co_return joined;
        }
    } else if (loaded) {
        reset();
    }
    co_return std::nullopt;
}

void LocalModelEngine::warnIfLayoutOff(const QString& prefix, const QString& folder, const ModelLayout& layout,
                                       std::optional<int> chunkMs)
{
    if (LocalModelIntegrity::meetsStrictLayout(folder, layout))
        return;
    QString line = prefix + QStringLiteral("avertissement — modèle chargé mais disposition disque hors spec stricte");
    if (chunkMs)
        line += QStringLiteral(" (") + QString::number(*chunkMs) + QStringLiteral(" ms)");
    debugLog(line, QStringLiteral("FLOW"));
}

QCoro::Task<LocalModelEngine::LoadResult> LocalModelEngine::startLoad(LoadPlan plan)
{
    setModelState(plan.installed ? EngineModelState::optimizing() : EngineModelState::downloading());
    setDownloadProgress(0);
    // This number marks the load: if the engine's counter has moved on when the result arrives,
    // the load has been superseded.
    const quint64 generation = ++m_loadGeneration;
    QElapsedTimer clock;
    clock.start();
    debugLog(plan.startLine, QStringLiteral("FLOW"));

    ProgressHandler handler = progressHandler(generation, plan.installed, plan.rule);
    auto body = plan.body;
    auto task = SharedTask<LoadResult>::start(
        [body, handler](CancellationToken cancel) { return body(handler, std::move(cancel)); });
    // Stored before the wait below, so that a caller arriving meanwhile joins this task instead of
    // starting a second one.
    m_initTask = task;

    LoadResult result = co_await task.result();
    // The waiting caller still receives the result of an abandoned load, but the recogniser, the
    // task and the state now belong to whatever replaced it.
    if (m_loadGeneration != generation)
        co_return result;
    if (result) {
        m_manager = *result;
        setModelState(EngineModelState::ready());
        LocalModelIntegrity::excludeFromBackup(m_package->modelsRoot());
        if (plan.onReady)
            plan.onReady(clock.elapsed());
    } else {
        // Forgetting the failed task lets the next call start a new load instead of joining the
        // old failure.
        m_initTask.reset();
        setModelState(EngineModelState::failed(model_download_failure::text(result.error())));
        debugLog(plan.failedPrefix + failureLogText(result.error()), QStringLiteral("FLOW"));
    }
    co_return result;
}

QCoro::Task<LocalModelEngine::LoadResult> LocalModelEngine::joinLoad()
{
    // Works on a copy, because a cancel or a reset may empty m_initTask during the wait.
    const SharedTask<LoadResult> task = *m_initTask;
    co_return co_await task.result();
}

QCoro::Task<LocalModelEngine::CancelOutcome> LocalModelEngine::cancelDownload(const QString& cancelledLine,
                                                                              const QString& keptLine)
{
    if (!m_modelState.is(EngineModelState::Kind::downloading) || !m_initTask)
        co_return CancelOutcome{};
    // Raised before the task is cancelled, so its ending is not shown as a failure: a load begun
    // as 4 finds 5 and returns without touching the state.
    ++m_loadGeneration;
    const SharedTask<LoadResult> task = *m_initTask;
    m_initTask.reset();
    m_manager.reset();
    m_loadedChunkMs.reset();
    task.cancel();
    setModelState(EngineModelState::notLoaded());
    setDownloadProgress(0);
    debugLog(cancelledLine, QStringLiteral("FLOW"));

    const bool endedInTime = co_await awaitCompletion(task, m_cancelWaitSeconds);
    // m_initTask was emptied above, so a task here belongs to a load begun during the wait, whose
    // partial files must not be removed.
    if (!endedInTime || m_initTask) {
        debugLog(keptLine, QStringLiteral("FLOW"));
        co_return CancelOutcome{true, false};
    }
    co_return CancelOutcome{true, true};
}

QCoro::Task<LocalModelEngine::CancelOutcome> LocalModelEngine::cancelModelDownload(QString prefix, QString folder)
{
    // cancelDownload takes both lines by reference and reads the second after its wait; as locals
    // of this suspended coroutine they live long enough.
    const QString cancelledLine = prefix + QStringLiteral("téléchargement annulé");
    const QString keptLine = prefix + QStringLiteral("partiels conservés (tâche active)");
    const CancelOutcome outcome = co_await cancelDownload(cancelledLine, keptLine);
    if (outcome.mayRemovePartials)
        LocalModelAutoDownloader::removePartialDownloads(folder);
    co_return outcome;
}

QCoro::Task<> LocalModelEngine::removeDamagedModel(QString prefix, QString folder, ModelLayout layout,
                                                   std::optional<int> chunkMs)
{
    // A folder being filled is incomplete by nature and must not be taken for a damaged one.
    if (m_modelState.is(EngineModelState::Kind::downloading) || m_modelState.is(EngineModelState::Kind::optimizing))
        co_return;
    if (!QFileInfo::exists(folder) || LocalModelIntegrity::meetsStrictLayout(folder, layout))
        co_return;
    const QString what = chunkMs
        ? QStringLiteral("fenêtre ") + QString::number(*chunkMs) + QStringLiteral(" ms incomplète/corrompue")
        : QStringLiteral("modèle incomplet/corrompu détecté");
    debugLog(prefix + what + QStringLiteral(" → suppression + état « non téléchargé »"), QStringLiteral("FLOW"));
    co_await deleteModel(folder);
}

// Unlike reset, this waits for the cancelled task, with no time limit, so that it is no longer
// writing when deleteModel removes the folder. The state is left to the caller.
QCoro::Task<> LocalModelEngine::abandonLoad()
{
    ++m_loadGeneration;
    const std::optional<SharedTask<LoadResult>> task = m_initTask;
    m_initTask.reset();
    m_manager.reset();
    m_loadedChunkMs.reset();
    if (task) {
        task->cancel();
        co_await task->result();
    }
}

QCoro::Task<> LocalModelEngine::deleteModel(QString folder)
{
    co_await abandonLoad();
    if (QFileInfo::exists(folder)) {
        std::function<Expected<bool, Failure>()> remove = [folder]() -> Expected<bool, Failure> {
            return QDir(folder).removeRecursively();
        };
        // The removal runs off the main thread and its result is dropped, so the state becomes
        // `notLoaded` either way.
        co_await runInBackground<bool>(std::move(remove));
    }
    setModelState(EngineModelState::notLoaded());
    setDownloadProgress(0);
}

// Does not wait: the cancelled task may run on for a while, and the raised generation keeps its
// result out of the engine.
void LocalModelEngine::reset()
{
    ++m_loadGeneration;
    if (m_initTask)
        m_initTask->cancel();
    m_initTask.reset();
    m_manager.reset();
    m_loadedChunkMs.reset();
    setModelState(EngineModelState::notLoaded());
    setDownloadProgress(0);
}

} // namespace tirn
