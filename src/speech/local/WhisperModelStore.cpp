/*
 * Keeps track of which Whisper models are on disk and runs their download, cancellation and
 * deletion. Folder paths are read from the settings at construction and written back after each
 * change; progress, errors and specialising marks live only in memory, keyed by variant, and
 * signal when they change. A download runs as a shared task that records the folder when it
 * succeeds, then starts a detached load and warm-up in the engine. The remaining code gives
 * display names for model ids and tells whether a mode's local model still has to be downloaded,
 * for the other on-device engines too.
 */
#include "speech/local/WhisperModelStore.h"

#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "model/TranscriptionMode.h"
#include "speech/local/LocalModelAutoDownloader.h"
#include "speech/local/LocalModelEngine.h"
#include "speech/local/LocalModelIntegrity.h"
#include "speech/local/ModelDownloadFailure.h"
#include "speech/local/ModelFolderRemoval.h"
#include "speech/local/NemotronEnTranscriptionService.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/OnDeviceEngine.h"
#include "speech/local/WhisperTranscriptionService.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace tirn {

namespace {

void flow(const QString& text)
{
    debugLog(WhisperTranscriptionService::logPrefix() + text, QStringLiteral("FLOW"));
}

QString homePath()
{
    return QDir::homePath();
}

} // namespace

WhisperModelStore& WhisperModelStore::shared()
{
    // Never deleted, so downloads and detached warm-ups that hold the store can run until the
    // process ends.
    static auto* store =
        new WhisperModelStore(WhisperPackage::shared(), WhisperTranscriptionService::shared(), SpeechPackage::shared());
    return *store;
}

WhisperModelStore::WhisperModelStore(WhisperPackage& package, WhisperTranscriptionService& engine,
                                     SpeechPackage& speechPackage, QObject* parent)
    : QObject(parent), m_package(&package), m_engine(&engine), m_speechPackage(&speechPackage)
{
    loadPersistedPaths();
}

// ---- Stored paths ----

QString WhisperModelStore::absolutePath(const QString& stored)
{
    const QString home = homePath();
    if (stored.startsWith(home))
        return stored;
    // A folder recorded inside an application container whose identifier has changed
    // since: what follows the identifier is the path under the current home folder.
    const QString marker = QStringLiteral("/Application/");
    const int match = stored.indexOf(marker);
    if (match >= 0) {
        // Skips the identifier after the marker: "/var/Application/ID1/Documents/m" gives the home
        // folder followed by "/Documents/m". With no slash after the identifier there is nothing
        // to keep, and the path is treated as relative to home below.
        const int slash = stored.indexOf(QLatin1Char('/'), match + marker.size());
        if (slash >= 0)
            return home + stored.mid(slash);
    }
    return home + (stored.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + stored;
}

QString WhisperModelStore::storedPath(const QString& absolute)
{
    // Only a path inside the home folder loses the prefix: "/home/ann2/x" is not under
    // "/home/ann", and stripping it would record a folder that does not exist.
    const QString home = homePath();
    // The cut leaves the leading slash in place: "/home/ann/Documents/m" is stored as
    // "/Documents/m", which absolutePath puts back under whatever the home folder is by then.
    if (absolute.startsWith(home + QLatin1Char('/')))
        return absolute.mid(home.size());
    return absolute;
}

void WhisperModelStore::loadPersistedPaths()
{
    const std::optional<QByteArray> data = SettingsSuite::standard().data(defaultsKey());
    if (!data)
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject object = doc.object();
    // Checked in a pass of its own before anything is kept: a single value that is not a string
    // rejects the whole record, leaving m_paths empty and the stored data untouched.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return;
    }
    QMap<QString, QString> kept;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString absolute = absolutePath(it.value().toString());
        // A folder that has disappeared since the last run is forgotten here, so its model counts
        // as not downloaded.
        if (!QFileInfo::exists(absolute))
            continue;
        // Stored again in the home-relative form, which also converts paths recorded under an
        // older container.
        kept.insert(it.key(), storedPath(absolute));
    }
    m_paths = kept;
    savePaths();
}

void WhisperModelStore::savePaths() const
{
    QJsonObject object;
    // The whole map replaces the stored record each time, so a variant removed from m_paths
    // disappears from the settings as well.
    for (auto it = m_paths.begin(); it != m_paths.end(); ++it)
        object.insert(it.key(), it.value());
    SettingsSuite::standard().setData(defaultsKey(), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void WhisperModelStore::bumpRevision()
{
    // The count changes on each call, so observers are told even when a variant is recorded again
    // under the same path.
    ++m_pathsRevision;
    Q_EMIT pathsRevisionChanged(m_pathsRevision);
}

void WhisperModelStore::setProgress(const QString& variant, std::optional<double> fraction)
{
    // An entry in m_progress is what marks a variant as downloading: download and cancelDownload
    // test for its presence, not its value, so 0.0 counts as under way and only an absent fraction
    // ends it. The signal is sent only when the map really changes.
    const auto it = m_progress.constFind(variant);
    if (!fraction) {
        if (it == m_progress.constEnd())
            return;
        m_progress.remove(variant);
    } else {
        if (it != m_progress.constEnd() && *it == *fraction)
            return;
        m_progress.insert(variant, *fraction);
    }
    Q_EMIT progressChanged();
}

void WhisperModelStore::setError(const QString& variant, std::optional<QString> text)
{
    // Same rule as for progress: an absent text removes the entry, and setting what is already
    // there sends no signal.
    const auto it = m_errors.constFind(variant);
    if (!text) {
        if (it == m_errors.constEnd())
            return;
        m_errors.remove(variant);
    } else {
        if (it != m_errors.constEnd() && *it == *text)
            return;
        m_errors.insert(variant, *text);
    }
    Q_EMIT errorsChanged();
}

void WhisperModelStore::setSpecializing(const QString& variant, bool on)
{
    // Contains equals the wanted state when there is nothing to do, which avoids a needless
    // signal.
    if (m_specializing.contains(variant) == on)
        return;
    if (on)
        m_specializing.insert(variant);
    else
        m_specializing.remove(variant);
    Q_EMIT specializingChanged();
}

bool WhisperModelStore::isDownloaded(const QString& variant) const
{
    const auto it = m_paths.constFind(variant);
    // Both the record and the folder are needed, so a folder deleted by hand makes the model count
    // as not downloaded at once. Only the folder's existence is checked, not its contents.
    return it != m_paths.constEnd() && QFileInfo::exists(absolutePath(*it));
}

// ---- Downloads ----

ProgressHandler WhisperModelStore::progressHandler(const QString& variant, std::shared_ptr<Ticket> ticket)
{
    QPointer<WhisperModelStore> self(this);
    return [self, variant, ticket](const ModelProgress& report) {
        const double fraction = report.fraction;
        // Queued to the store's thread, so m_progress is changed there whichever thread reports.
        // The ticket is therefore tested when the call runs, not when it is posted: a report
        // queued just before the download ended is dropped too.
        QMetaObject::invokeMethod(
            self.data(),
            [self, variant, ticket, fraction] {
                // A report that arrives after its download ended would show the variant as
                // downloading for good and refuse its next download.
                if (self && ticket->active)
                    self->setProgress(variant, fraction);
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<> WhisperModelStore::download(WhisperModel model)
{
    const QString variant = model.variant;
    // A second request for a variant already downloading returns at once, without waiting for the
    // first.
    if (m_progress.contains(variant))
        co_return;
    // Set before the first suspension, so that the test above already refuses a call made while
    // this one waits.
    setProgress(variant, 0.0);
    setError(variant, std::nullopt);
    auto task =
        SharedTask<bool>::start([this, model](CancellationToken cancel) { return performDownload(model, cancel); });
    // Registered so that cancelDownload can find the task to cancel.
    m_downloadTasks.insert_or_assign(variant, task);
    co_await task.result();
    // performDownload clears the progress before this coroutine resumes, so a new download of the
    // same variant may already have replaced the entry. Erasing without the sameTask test would
    // leave that newer download impossible to cancel.
    const auto it = m_downloadTasks.find(variant);
    if (it != m_downloadTasks.end() && it->second.sameTask(task))
        m_downloadTasks.erase(it);
}

QCoro::Task<bool> WhisperModelStore::performDownload(WhisperModel model, CancellationToken cancel)
{
    const QString variant = model.variant;
    flow(QStringLiteral("download ") + variant + QStringLiteral("…"));
    auto ticket = std::make_shared<Ticket>();
    const ProgressHandler handler = progressHandler(variant, ticket);
    const Expected<QString, Failure> result = co_await m_package->download(variant, handler, cancel);
    // Closed before the progress is cleared, or a report still in the queue would put the entry
    // back.
    ticket->active = false;

    if (result) {
        const QString folder = *result;
        // The path is recorded before the progress is cleared, so a listener to progressChanged
        // finds the model already downloaded instead of neither downloading nor present.
        m_paths.insert(variant, storedPath(folder));
        bumpRevision();
        savePaths();
        setProgress(variant, std::nullopt);
        if (const auto hub = m_package->hubFolder())
            LocalModelIntegrity::excludeFromBackup(*hub);
        flow(variant + QStringLiteral(" downloaded → ") + QFileInfo(folder).fileName());
        // Detached so that the download ends here: loading and warming up the model can go on
        // after the task has given its result.
        startDetached(specialize(variant));
        co_return true;
    }
    // Clearing the progress is also what allows the variant to be downloaded again after a
    // failure.
    setProgress(variant, std::nullopt);
    // A cancellation is the user's choice or a stop, not an error to show, so it leaves no text
    // behind.
    if (LocalModelAutoDownloader::isCancellation(result.error())) {
        setError(variant, std::nullopt);
        flow(QStringLiteral("download CANCELLED ") + variant);
    } else {
        setError(variant, model_download_failure::text(result.error()));
        flow(QStringLiteral("download FAILED ") + variant + QStringLiteral(": ")
             + LocalModelEngine::failureLogText(result.error()));
    }
    co_return false;
}

QCoro::Task<> WhisperModelStore::specialize(QString variant)
{
    setSpecializing(variant, true);
    // The store outlives the run; the guard only matters for stores that tests create.
    const std::shared_ptr<bool> alive = m_alive;
    // Copied before the first suspension, because the members may no longer be read afterwards if
    // the store has gone.
    WhisperTranscriptionService* engine = m_engine;
    // The outcome is not used: warm-up follows either way, and the specialising mark is cleared
    // even when the load failed.
    const auto loaded = co_await engine->load(variant);
    Q_UNUSED(loaded);
    co_await engine->warmUp();
    if (*alive)
        setSpecializing(variant, false);
}

QCoro::Task<> WhisperModelStore::cancelDownload(WhisperModel model)
{
    const QString variant = model.variant;
    const auto it = m_downloadTasks.find(variant);
    if (it == m_downloadTasks.end())
        co_return;
    // A copy, because download may erase the map's entry while this coroutine waits.
    const SharedTask<bool> task = it->second;
    task.cancel();
    flow(QStringLiteral("annulation ") + variant + QStringLiteral("…"));
    // The wait is bounded, so a task slow to notice the cancellation cannot hold the caller for
    // good.
    const bool ended = co_await awaitCompletion(task, m_cancelWaitSeconds);
    // A task still running may be writing to these folders, so nothing is removed under it.
    if (!ended) {
        flow(variant + QStringLiteral(" — tâche encore active, partiels conservés"));
        co_return;
    }
    // The download may have succeeded before the cancellation reached it, or a new one may have
    // started during the wait. Removing the files would then destroy a complete model or the new
    // download's work.
    if (isDownloaded(variant) || m_progress.contains(variant))
        co_return;
    removePartialFiles(variant);
    flow(variant + QStringLiteral(" annulé, partiels supprimés"));
}

void WhisperModelStore::removePartialFiles(const QString& variant) const
{
    const auto repository = m_package->repositoryFolder();
    // Without a known repository folder there is no boundary to hold the removal to, so nothing is
    // deleted.
    if (!repository)
        return;
    for (const auto& folder : {m_package->variantFolder(variant), m_package->partialDownloadFolder(variant)}) {
        if (folder)
            ModelFolderRemoval::removeInside(*folder, *repository);
    }
}

// ---- Deletion ----

void WhisperModelStore::removeRecordedFolder(const QString& variant, const QString& stored) const
{
    const QString absolute = absolutePath(stored);
    const auto repository = m_package->repositoryFolder();
    // The path comes from the settings and could name any folder, so it is deleted only when it
    // lies strictly inside the repository; the repository folder itself does not qualify.
    // Otherwise only the log tells, and the caller still drops the record.
    if (repository && ModelFolderRemoval::isStrictlyInside(absolute, *repository)) {
        ModelFolderRemoval::removeInside(absolute, *repository);
        return;
    }
    flow(QStringLiteral("chemin enregistré hors du dépôt des modèles, oublié sans suppression (") + variant
         + QStringLiteral(")"));
}

void WhisperModelStore::deleteModel(const WhisperModel& model)
{
    const QString variant = model.variant;
    const auto it = m_paths.constFind(variant);
    // A variant with no record removes nothing from the disk, but the steps below still clear its
    // state and tell the engine.
    if (it != m_paths.constEnd())
        removeRecordedFolder(variant, *it);
    // Done after the folder's removal, which reads the recorded path through the iterator that
    // this invalidates.
    m_paths.remove(variant);
    bumpRevision();
    setProgress(variant, std::nullopt);
    setError(variant, std::nullopt);
    savePaths();
    m_engine->unloadDeletedModel(variant);
}

void WhisperModelStore::deleteAll()
{
    // Goes through the records while they still exist; the map is cleared only after the folders
    // are dealt with.
    for (auto it = m_paths.constBegin(); it != m_paths.constEnd(); ++it)
        removeRecordedFolder(it.key(), it.value());
    // Only the folders of our own hub layout; nothing else under Documents.
    if (const auto hub = m_package->hubFolder()) {
        // Removing the whole repository and the hub's cache also takes what no record names, such
        // as partial downloads. Each must lie inside the hub folder to be removed.
        for (const auto& folder : {m_package->repositoryFolder(), m_package->hubCacheFolder()}) {
            if (folder)
                ModelFolderRemoval::removeInside(*folder, *hub);
        }
    }
    m_paths.clear();
    bumpRevision();
    if (!m_progress.isEmpty()) {
        m_progress.clear();
        Q_EMIT progressChanged();
    }
    if (!m_errors.isEmpty()) {
        m_errors.clear();
        Q_EMIT errorsChanged();
    }
    savePaths();
    // Last, once the records are gone and saved, so the engine unloads models the store no longer
    // lists.
    m_engine->unloadAll();
}

// ---- Catalogue ----

QString WhisperModelStore::displayName(const QString& modelID)
{
    for (const WhisperModel& model : WhisperModel::all()) {
        if (model.variant == modelID)
            return model.name;
    }
    const QString older = L("(ancien)");
    // Names that are the same in every language. The three tables are tried in order after the
    // Whisper models, and the first match wins.
    static const QMap<QString, QString> plain = {
        {QStringLiteral("whisper-large-v3-turbo"), QStringLiteral("Whisper Large V3 Turbo")},
        {QStringLiteral("whisper-large-v3"), QStringLiteral("Whisper Large V3")},
        {QStringLiteral("gpt-4o-transcribe"), QStringLiteral("GPT-4o Transcribe")},
        {QStringLiteral("gpt-4o-mini-transcribe"), QStringLiteral("GPT-4o mini Transcribe")},
        {QStringLiteral("apple-on-device"), QStringLiteral("Reconnaissance système (PocketSphinx)")},
        {QStringLiteral("parakeet-tdt-0.6b-v3"), QStringLiteral("Parakeet v3")},
        {QStringLiteral("qwen3-asr-0.6b"), QStringLiteral("Qwen3 ASR")},
        {QStringLiteral("gemini-2.5-flash"), QStringLiteral("Gemini 2.5 Flash")},
        {QStringLiteral("gemini-3.5-flash"), QStringLiteral("Gemini 3.5 Flash")},
        {QStringLiteral("scribe_v2"), QStringLiteral("Scribe v2")},
        {QStringLiteral("nova-3"), QStringLiteral("Nova-3")},
        {QStringLiteral("nova-3-general"), QStringLiteral("Nova-3")},
        {QStringLiteral("universal-3-5-pro"), QStringLiteral("Universal-3.5 Pro")},
        {QStringLiteral("universal-2"), QStringLiteral("Universal-2")},
        {QStringLiteral("melia-1"), QStringLiteral("Melia-1")},
    };
    // Holds the untranslated texts and translates them at each lookup: the map is built only once,
    // so translated values would stay in the language of the first call.
    static const QMap<QString, const char*> localised = {
        {QStringLiteral("parakeet-unified-0.6b"), "Parakeet Unified (anglais)"},
        {QStringLiteral("nemotron-latin-0.6b"), "Nemotron latin"},
        {QStringLiteral("nemotron-multilingual-0.6b"), "Nemotron multilingue"},
        {QStringLiteral("nemotron-en-0.6b"), "Nemotron (anglais)"},
        {QStringLiteral("scribe_v2_realtime"), "Scribe v2 (temps réel)"},
        {QStringLiteral("nova-3-multilingual"), "Nova-3 (multilingue)"},
        {QStringLiteral("enhanced"), "Enhanced (précision)"},
        {QStringLiteral("standard"), "Standard (rapide)"},
    };
    // Each value ends with a space because the translated marker is appended to it: "whisper-1"
    // gives "Whisper v1 " followed by the text for "(ancien)".
    static const QMap<QString, QString> olderPrefix = {
        {QStringLiteral("whisper-1"), QStringLiteral("Whisper v1 ")},
        {QStringLiteral("nova-2"), QStringLiteral("Nova-2 ")},
        {QStringLiteral("nova-2-general"), QStringLiteral("Nova-2 ")},
        {QStringLiteral("whisper-large"), QStringLiteral("Whisper Large ")},
        {QStringLiteral("enhanced-general"), QStringLiteral("Enhanced ")},
        {QStringLiteral("base-general"), QStringLiteral("Base ")},
    };
    if (const auto it = plain.constFind(modelID); it != plain.constEnd())
        return *it;
    if (const auto it = localised.constFind(modelID); it != localised.constEnd())
        return L(*it);
    if (const auto it = olderPrefix.constFind(modelID); it != olderPrefix.constEnd())
        return *it + older;
    // An unknown id is shown as it is, so a mode naming a model absent from the tables still has a
    // label.
    return modelID;
}

bool WhisperModelStore::isLocalModelMissing(const QString& modelID, int chunkMs)
{
    return shared().localModelMissing(modelID, chunkMs);
}

bool WhisperModelStore::localModelMissing(const QString& modelID, int chunkMs) const
{
    SpeechPackage& package = *m_speechPackage;
    // Compared by address: only the very package the shared engines were built on lets them
    // answer.
    const bool sharedPackage = &package == &SpeechPackage::shared();
    // An id that belongs to no on-device engine has no files to look for, and so is reported as
    // not missing.
    const std::optional<OnDeviceEngine> onDevice = on_device_engine::forModel(TranscriptionProvider::parakeet, modelID);
    if (!onDevice)
        return false;
    switch (*onDevice) {
    case OnDeviceEngine::nemotronLatin:
    case OnDeviceEngine::nemotronMultilingual: {
        const bool latin = *onDevice == OnDeviceEngine::nemotronLatin;
        // The shared engines answer for the shared package; other packages (tests) get
        // an engine of their own.
        if (sharedPackage) {
            NemotronTranscriptionService& engine = latin ? NemotronTranscriptionService::sharedLatin()
                                                         : NemotronTranscriptionService::sharedMultilingual();
            // The model counts as installed when its metadata file is there. The chunk length is
            // normalised first because it takes part in choosing the folder to look in.
            return !LocalModelIntegrity::allFilesExist(
                engine.modelFolder(NemotronTranscriptionService::normalizedChunkMs(chunkMs)),
                {SpeechPackage::metadataFileName()});
        }
        const NemotronTranscriptionService engine(latin ? NemotronTranscriptionService::Variant::latin
                                                        : NemotronTranscriptionService::Variant::multilingual,
                                                  package);
        return !LocalModelIntegrity::allFilesExist(
            engine.modelFolder(NemotronTranscriptionService::normalizedChunkMs(chunkMs)),
            {SpeechPackage::metadataFileName()});
    }
    case OnDeviceEngine::nemotronEnglish: {
        if (sharedPackage)
            return !NemotronEnTranscriptionService::shared().isInstalled(chunkMs);
        const NemotronEnTranscriptionService engine(package);
        return !engine.isInstalled(chunkMs);
    }
    case OnDeviceEngine::parakeetUnified:
        return !LocalModelIntegrity::allFilesExist(package.folder(SpeechRepository::parakeetUnified),
                                                   {SpeechPackage::metadataFileName()});
    case OnDeviceEngine::parakeetTDT:
        // This engine is checked against a list of required files, not the metadata file alone, so
        // a folder lacking one of them counts as missing.
        return !LocalModelIntegrity::allFilesExist(package.folder(SpeechRepository::parakeetV3),
                                                   LocalModelIntegrity::parakeetRequiredFiles());
    case OnDeviceEngine::whisper:
        return !isDownloaded(modelID);
    }
    return false;
}

bool WhisperModelStore::needsLocalModelDownload(const TranscriptionMode& mode)
{
    return shared().modeNeedsLocalModelDownload(mode);
}

bool WhisperModelStore::modeNeedsLocalModelDownload(const TranscriptionMode& mode) const
{
    switch (mode.transcriptionProvider()) {
    case TranscriptionProvider::parakeet: {
        std::optional<int> override;
        // Accepts the setting only if it survives the conversion to int: 4294967856 would narrow
        // to 560 and pick a chunk length nobody chose. Otherwise the override stays absent and
        // effectiveChunkMs decides without it.
        if (mode.nemotronChunkMs && *mode.nemotronChunkMs == qint64(int(*mode.nemotronChunkMs)))
            override = int(*mode.nemotronChunkMs);
        return localModelMissing(mode.transcriptionModel, NemotronTranscriptionService::effectiveChunkMs(override));
    }
    case TranscriptionProvider::whisperLocal:
        // Whisper modes depend only on the store's own records; the chunk length plays no part.
        return !isDownloaded(mode.transcriptionModel);
    default:
        // The remaining providers never ask for a local download.
        return false;
    }
}

} // namespace tirn
