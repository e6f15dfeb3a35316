/*
 * Transcribes a whole recording in one call and removes the models of the whole speech package.
 * Loading, cancelling and validating hand the same model description to the base class, and a
 * transcription awaits the load before it decodes in the background. Removal runs in a fixed
 * order: abandon the load, delete the folder, then reset this engine and its siblings.
 */
#include "speech/local/ParakeetTranscriptionService.h"

#include "base/DebugLog.h"
#include "speech/local/BackgroundWork.h"
#include "speech/local/LocalModelIntegrity.h"
#include "speech/local/ModelFolderRemoval.h"
#include "speech/local/NemotronEnTranscriptionService.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/SilenceTrimmer.h"
#include "speech/local/UnifiedTranscriptionService.h"

#include <QDir>
#include <QFileInfo>

namespace tirn {

namespace {

const QString kPrefix = QStringLiteral("APP Parakeet: ");

} // namespace

ParakeetTranscriptionService& ParakeetTranscriptionService::shared()
{
    // The first call also obtains the sibling engines' shared instances, creating those that do
    // not exist yet. The object itself is never deleted.
    static auto* service = new ParakeetTranscriptionService(
        SpeechPackage::shared(),
        PackageEngines{&NemotronTranscriptionService::sharedLatin(),
                       &NemotronTranscriptionService::sharedMultilingual(), &NemotronEnTranscriptionService::shared(),
                       &UnifiedTranscriptionService::shared(), &SilenceTrimmer::shared()});
    return *service;
}

ParakeetTranscriptionService::ParakeetTranscriptionService(SpeechPackage& package, PackageEngines siblings,
                                                           QObject* parent)
    : LocalModelEngine(package, parent), m_siblings(siblings)
{
}

QString ParakeetTranscriptionService::modelFolder() const
{
    return package().folder(SpeechRepository::parakeetV3);
}

bool ParakeetTranscriptionService::isInstalled() const
{
    // Checks only that the required files are present, not what they contain.
    return LocalModelIntegrity::allFilesExist(modelFolder(), LocalModelIntegrity::parakeetRequiredFiles());
}

LocalModelEngine::WholeModelLoad ParakeetTranscriptionService::wholeModel()
{
    // Built afresh for each caller, which moves it away. Load, cancel and validate all take it
    // from here, so they agree on folder and layout. The fields are positional: the order has to
    // follow WholeModelLoad.
    return {SpeechRepository::parakeetV3,
            LocalModelIntegrity::parakeetLayout(),
            kPrefix,
            QStringLiteral("downloading/loading v3 models…"),
            QStringLiteral("load FAILED: "),
            QStringLiteral("models ready")};
}

QCoro::Task<ParakeetTranscriptionService::OfflineResult> ParakeetTranscriptionService::load()
{
    WholeModelLoad spec = wholeModel();
    co_return co_await loadWholeModel(std::move(spec));
}

QCoro::Task<Expected<QString, Failure>> ParakeetTranscriptionService::transcribe(QString audioPath)
{
    auto loaded = co_await load();
    if (!loaded)
        co_return unexpected(loaded.error());
    // Shared with the work below, so the recogniser lives until the decoding ends even if the
    // engine lets go of it.
    const std::shared_ptr<OfflineRecognizer> recognizer = *loaded;
    SpeechPackage* pkg = &package();
    // Each call decodes on a fresh stream of the recogniser: nothing of one file reaches
    // the next. The text comes back as the model gives it.
    std::function<Expected<QString, Failure>()> work = [pkg, recognizer, audioPath]() -> Expected<QString, Failure> {
        auto samples = pkg->decode(audioPath);
        if (!samples)
            return unexpected(samples.error());
        return recognizer->transcribe(*samples);
    };
    auto text = co_await runInBackground<QString>(std::move(work));
    co_return text;
}

QCoro::Task<> ParakeetTranscriptionService::cancel()
{
    WholeModelLoad spec = wholeModel();
    co_await cancelWholeModel(std::move(spec));
}

QCoro::Task<> ParakeetTranscriptionService::validateInstalledModel()
{
    WholeModelLoad spec = wholeModel();
    co_await validateWholeModel(std::move(spec));
}

QCoro::Task<> ParakeetTranscriptionService::deleteAllLocalModels()
{
    // Comes before the removal, since a load still running could write into the folder while it is
    // being deleted.
    co_await abandonLoad();

    // Only the package's own folder goes: never a path that could be the home folder, its
    // parents or the file system's root, whatever the package was told.
    const QString folder = QDir::cleanPath(package().packageFolder());
    // Starts true so that a folder that is already absent counts as removed and is logged as such.
    bool removedOrAbsent = true;
    // A refused path skips the removal and the log line, but the engines are still reset. In the
    // next branch the link test is needed because QFileInfo::exists follows links and reports a
    // dangling one as absent.
    if (!ModelFolderRemoval::isOwnFolderCandidate(folder)) {
        removedOrAbsent = false;
    } else if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
        std::function<Expected<bool, Failure>()> remove = [folder]() -> Expected<bool, Failure> {
            const QFileInfo info(folder);
            // A symbolic link is removed itself and its target left alone; isDir follows links, so
            // without the link test removeRecursively would empty the folder it points to. A plain
            // file at this path also goes this way.
            if (info.isSymLink() || !info.isDir())
                return QFile::remove(folder);
            return QDir(folder).removeRecursively();
        };
        const Expected<bool, Failure> removed = co_await runInBackground<bool>(std::move(remove));
        // The work can fail as a whole or report false when something could not be deleted; either
        // one counts as not removed.
        removedOrAbsent = removed.has_value() && *removed;
    }
    if (removedOrAbsent) {
        debugLog(kPrefix + QStringLiteral("local models deleted (tout ") + QFileInfo(folder).fileName()
                     + QStringLiteral(")"),
                 QStringLiteral("FLOW"));
    }
    // Runs whatever the outcome, because even a failed removal may have deleted some of the files
    // the engines rely on.
    resetAllEngines();
}

void ParakeetTranscriptionService::resetAllEngines()
{
    if (m_siblings.trimmer)
        m_siblings.trimmer->resetVAD();
    // For this engine only state and progress go back here; its load is dropped by abandonLoad,
    // which deleteAllLocalModels awaits beforehand.
    setModelState(ModelState::notLoaded());
    setDownloadProgress(0);
    if (m_siblings.latin)
        m_siblings.latin->reset();
    if (m_siblings.multilingual)
        m_siblings.multilingual->reset();
    if (m_siblings.english)
        m_siblings.english->reset();
    if (m_siblings.unified)
        m_siblings.unified->reset();
}

} // namespace tirn
