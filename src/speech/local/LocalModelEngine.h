#pragma once

#include "base/CancellationToken.h"
#include "base/Expected.h"
#include "base/Failure.h"
#include "speech/local/EngineModelState.h"
#include "speech/local/ModelLayout.h"
#include "speech/local/ModelProgress.h"
#include "speech/local/RecognizerBackend.h"
#include "speech/local/SharedTask.h"
#include "speech/local/SpeechPackage.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tirn {

class ProgressRelay;

// The lifecycle that every engine of the on-device speech package shares: the observable
// model state and download progress, the single load task that all callers join, and the
// load generation that makes the late results of abandoned loads harmless. Every member
// runs on the main thread; the engines own their folder rules and their log texts.
class LocalModelEngine : public QObject {
    Q_OBJECT
public:
    using LoadResult = Expected<std::shared_ptr<Recognizer>, Failure>;

    ~LocalModelEngine() override;

    EngineModelState modelState() const { return m_modelState; }
    double downloadProgress() const { return m_downloadProgress; }
    quint64 loadGeneration() const { return m_loadGeneration; }
    SpeechPackage& package() const { return *m_package; }

    // How long a cancel gives the cancelled download to stop before it keeps the partial
    // files (20 s; tests shorten it).
    void setCancelWaitSeconds(double seconds) { m_cancelWaitSeconds = seconds; }

    // Forgets the recogniser and the load, waits for a cancelled load to end, removes the
    // folder (errors ignored) and leaves `notLoaded`.
    QCoro::Task<> deleteModel(QString folder);
    // Forgets everything loaded or loading without touching files.
    void reset();

    // The error as the log lines show it: its kind and its own words.
    static QString failureLogText(const Failure& error);

Q_SIGNALS:
    // Emitted only when the value changes.
    void modelStateChanged(const tirn::EngineModelState& state);
    void downloadProgressChanged(double progress);

protected:
    LocalModelEngine(SpeechPackage& package, QObject* parent);

    void setModelState(const EngineModelState& state);
    void setDownloadProgress(double progress);

    // How progress reports move the state while a load runs: to `optimizing` in the
    // compiling phase, and also for a model already installed when the load began
    // (`compilingOrInstalled`); otherwise to `downloading`.
    enum class ProgressRule { compilingOrInstalled, compilingOnly };

    struct LoadPlan {
        bool installed = false; // the load begins in `optimizing`
        ProgressRule rule = ProgressRule::compilingOnly;
        QString startLine;
        QString failedPrefix; // followed by the error as text
        // The initialisation task: downloads and loads; its progress reports go through
        // the handler it is given.
        std::function<QCoro::Task<LoadResult>(ProgressHandler, CancellationToken)> body;
        // After a successful load of the current generation (log line, strict check).
        std::function<void(qint64 elapsedMs)> onReady;
    };

    // The initialisation task of the package's engines: fetches what the folder lacks, then
    // creates the recogniser away from the main thread.
    static QCoro::Task<LoadResult> downloadAndCreate(SpeechPackage* package, HubRepository repository, QString folder,
                                                     ProgressHandler progress, CancellationToken cancel,
                                                     std::function<LoadResult()> create);

    // The initialisation bodies of a streaming and of a whole-recording transducer kept
    // in `folder`, fetched from `repository` when missing.
    using LoadBody = std::function<QCoro::Task<LoadResult>(ProgressHandler, CancellationToken)>;
    static LoadBody streamingBody(SpeechPackage* package, HubRepository repository, QString folder);
    static LoadBody offlineBody(SpeechPackage* package, HubRepository repository, QString folder);

    // A load's recogniser as the engine's own kind.
    template <typename R>
    static Expected<std::shared_ptr<R>, Failure> typedResult(const LoadResult& result)
    {
        if (!result)
            return unexpected(result.error());
        return std::static_pointer_cast<R>(*result);
    }

    // The load of a whole-recording model kept in one folder: joins the load in flight or
    // returns the loaded recogniser, else starts a load that always shows `downloading`
    // first and checks the folder's layout once ready.
    // Every log line it writes starts with `prefix`.
    struct WholeModelLoad {
        SpeechRepository repository;
        ModelLayout layout;
        QString prefix;
        QString startText;
        QString failedText; // followed by the error as text
        QString readyText;
    };
    QCoro::Task<Expected<std::shared_ptr<OfflineRecognizer>, Failure>> loadWholeModel(WholeModelLoad spec);
    // The cancel and the check of the installed model of such an engine (see `cancelModelDownload`
    // and `removeDamagedModel`), on its folder of the package.
    QCoro::Task<> cancelWholeModel(WholeModelLoad spec);
    QCoro::Task<> validateWholeModel(WholeModelLoad spec);

    // The load of one chunk window of a streaming model, kept in `folder` and fetched from the
    // window's repository when missing: joins or returns the window loaded, else drops any
    // other window's load and starts its own. An engine that `checksInstalled` begins in
    // `optimizing` when the window's files are there and says in its ready line how it
    // loaded; the others show `downloading` until the package compiles.
    // Every log line it writes starts with `prefix`.
    struct WindowLoad {
        SpeechRepository repository;
        ModelLayout layout;
        QString prefix;
        int size = 0;
        QString folder;
        bool checksInstalled = false;
    };
    QCoro::Task<Expected<std::shared_ptr<StreamingRecognizer>, Failure>> loadWindow(WindowLoad spec);
    // Whether the recogniser of window `size` is loaded or loading.
    bool isWindowLoadedOrLoading(int size) const { return m_loadedChunkMs == size && (m_manager || m_initTask); }
    // Removes `folder`, which holds every window of a streaming model, as `deleteModel` does.
    QCoro::Task<> deleteAllWindows(QString prefix, QString folder);

    // The head of a load of one chunk window of a streaming model: the recogniser or the
    // load in flight when `size` is the `loaded` window; otherwise nothing, once the load
    // of any other window is dropped, and the caller starts its own.
    QCoro::Task<std::optional<LoadResult>> currentWindowLoad(std::optional<int> loaded, int size);

    // Logs that a model loaded although its folder does not hold `layout` exactly (with the
    // chunk window of a streaming model).
    static void warnIfLayoutOff(const QString& prefix, const QString& folder, const ModelLayout& layout,
                                std::optional<int> chunkMs = std::nullopt);

    // Starts a load and waits for it: the state, the generation, the task that other
    // callers join, and what its end changes when it is still the current load.
    QCoro::Task<LoadResult> startLoad(LoadPlan plan);
    // Waits for the load in flight; a joining caller changes nothing.
    QCoro::Task<LoadResult> joinLoad();

    struct CancelOutcome {
        bool cancelled = false;
        // The cancelled task ended within the wait and no new load began: its leftovers may go.
        bool mayRemovePartials = false;
    };
    // Stops a download in progress: nothing unless the state is `downloading` with a load
    // task. The state becomes `notLoaded` at once; then the cancelled task is given the
    // wait limit to end. `keptLine` is logged when the partial files must stay.
    QCoro::Task<CancelOutcome> cancelDownload(const QString& cancelledLine, const QString& keptLine);
    // An engine's cancel: `cancelDownload` with the log lines after `prefix`, then the partial
    // files of `folder` go when they may.
    QCoro::Task<CancelOutcome> cancelModelDownload(QString prefix, QString folder);

    // Deletes `folder` (as `deleteModel`) when it exists and does not hold `layout`
    // exactly, so that the model shows as not downloaded; nothing while a download or an
    // optimisation runs. `chunkMs` names the window of a streaming model in the log line.
    QCoro::Task<> removeDamagedModel(QString prefix, QString folder, ModelLayout layout,
                                     std::optional<int> chunkMs = std::nullopt);
    // The first half of `deleteModel`: forgets the recogniser and the load, and waits for
    // the cancelled load to end.
    QCoro::Task<> abandonLoad();

    std::shared_ptr<Recognizer> m_manager;
    std::optional<SharedTask<LoadResult>> m_initTask;
    quint64 m_loadGeneration = 0;
    // The chunk window of a streaming engine's recogniser, loaded or loading; forgotten with it.
    std::optional<int> m_loadedChunkMs;

private:
    friend class ProgressRelay;
    ProgressHandler progressHandler(quint64 generation, bool installed, ProgressRule rule);
    void applyProgress(quint64 generation, const ModelProgress& report, bool installed, ProgressRule rule);

    SpeechPackage* m_package;
    EngineModelState m_modelState = EngineModelState::notLoaded();
    double m_downloadProgress = 0;
    double m_cancelWaitSeconds = 20;
    std::shared_ptr<ProgressRelay> m_relay;
};

} // namespace tirn
