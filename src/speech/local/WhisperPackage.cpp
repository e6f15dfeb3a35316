/*
 * Maps a model variant to its export on the hub and to a folder on disk, fetches the files into
 * that folder and turns them into a loaded pipeline. The export name picks the files, while the
 * folder keeps the full variant name, so two variants that share an export still have separate
 * folders. The folder functions build on one another from the Documents folder down, and an absent
 * result at the top passes through them to download and createPipeline, which then fail.
 * createPipeline calls download only when the folder is incomplete, and loads the recogniser in
 * the background.
 */
#include "speech/local/WhisperPackage.h"

#include "base/AppPaths.h"
#include "base/Localization.h"
#include "speech/local/BackgroundWork.h"

#include <QDir>
#include <QRegularExpression>

namespace tirn {

namespace {

Failure unknownVariant(const QString& variant)
{
    return Failure::other(QStringLiteral("WhisperModel"),
                          Localization::format("Modèle Whisper inconnu : %@", {variant}));
}

} // namespace

WhisperPackage::WhisperPackage(Options options)
    : m_documentsFolder(options.documentsFolder),
      m_source(options.hubBaseUrl, std::move(options.backend), std::move(options.decoder), std::move(options.fetcher))
{
}

WhisperPackage::~WhisperPackage() = default;

WhisperPackage& WhisperPackage::shared()
{
    // Created on first use and never deleted, so it stays valid for anything that still uses it
    // while the program shuts down.
    static WhisperPackage* package = new WhisperPackage();
    return *package;
}

// Strips one known prefix and accepts the rest only if it is in the list:
// "openai_whisper-large-v3" gives "large-v3", and "distil-whisper_distil-large-v3" gives
// "distil-large-v3". A name without a prefix, such as "tiny", is looked up as it is. The dated
// turbo name has to be caught first, because "large-v3-v20240930" is not in the list.
std::optional<QString> WhisperPackage::exportName(const QString& variant)
{
    // The catalogue's compressed Large v3 Turbo is the "turbo" export.
    if (variant.startsWith(QLatin1String("openai_whisper-large-v3-v20240930")))
        return QStringLiteral("turbo");
    QString name = variant;
    if (name.startsWith(QLatin1String("openai_whisper-")))
        name = name.mid(int(qstrlen("openai_whisper-")));
    else if (name.startsWith(QLatin1String("distil-whisper_")))
        name = name.mid(int(qstrlen("distil-whisper_")));
    static const QStringList exports = {QStringLiteral("tiny"),
                                        QStringLiteral("tiny.en"),
                                        QStringLiteral("base"),
                                        QStringLiteral("base.en"),
                                        QStringLiteral("small"),
                                        QStringLiteral("small.en"),
                                        QStringLiteral("medium"),
                                        QStringLiteral("medium.en"),
                                        QStringLiteral("large-v1"),
                                        QStringLiteral("large-v2"),
                                        QStringLiteral("large-v3"),
                                        QStringLiteral("turbo"),
                                        QStringLiteral("distil-small.en"),
                                        QStringLiteral("distil-medium.en"),
                                        QStringLiteral("distil-large-v2"),
                                        QStringLiteral("distil-large-v3"),
                                        QStringLiteral("distil-large-v3.5")};
    if (exports.contains(name))
        return name;
    return std::nullopt;
}

std::optional<HubRepository> WhisperPackage::hubRepository(const QString& variant)
{
    const std::optional<QString> name = exportName(variant);
    if (!name)
        return std::nullopt;
    // For "openai_whisper-tiny" this gives the repository "csukuangfj/sherpa-onnx-whisper-tiny"
    // with "tiny-encoder.int8.onnx", "tiny-decoder.int8.onnx" and "tiny-tokens.txt".
    // createPipeline builds the same three names again, so both places must change together.
    return HubRepository{QStringLiteral("csukuangfj/sherpa-onnx-whisper-") + *name,
                         {*name + QStringLiteral("-encoder.int8.onnx"), *name + QStringLiteral("-decoder.int8.onnx"),
                          *name + QStringLiteral("-tokens.txt")}};
}

std::optional<QString> WhisperPackage::hubFolder() const
{
    const QString documents = m_documentsFolder.isEmpty() ? AppPaths::documentsDir() : m_documentsFolder;
    // A relative folder would depend on the working directory of the moment, so it counts as no
    // folder at all.
    if (documents.isEmpty() || !QDir::isAbsolutePath(documents))
        return std::nullopt;
    return QDir(documents).filePath(QStringLiteral("huggingface"));
}

std::optional<QString> WhisperPackage::repositoryFolder() const
{
    const auto hub = hubFolder();
    if (!hub)
        return std::nullopt;
    return QDir(*hub).filePath(QStringLiteral("models/") + repositoryID());
}

std::optional<QString> WhisperPackage::hubCacheFolder() const
{
    const auto hub = hubFolder();
    if (!hub)
        return std::nullopt;
    return QDir(*hub).filePath(QStringLiteral(".cache"));
}

std::optional<QString> WhisperPackage::variantFolder(const QString& variant) const
{
    const auto repository = repositoryFolder();
    // The variant becomes a single path component below the repository folder, so a name that
    // isBareFileName refuses gets no folder.
    if (!repository || !AppPaths::isBareFileName(variant))
        return std::nullopt;
    return QDir(*repository).filePath(variant);
}

// This lies in a ".cache" inside the repository folder, one level per variant. It is not below
// hubCacheFolder, which is the ".cache" directly under "huggingface".
std::optional<QString> WhisperPackage::partialDownloadFolder(const QString& variant) const
{
    const auto repository = repositoryFolder();
    if (!repository || !AppPaths::isBareFileName(variant))
        return std::nullopt;
    return QDir(*repository).filePath(QStringLiteral(".cache/huggingface/download/") + variant);
}

QCoro::Task<Expected<QString, Failure>> WhisperPackage::download(QString variant, ProgressHandler progress,
                                                                 CancellationToken cancel) const
{
    const std::optional<HubRepository> repository = hubRepository(variant);
    const std::optional<QString> folder = variantFolder(variant);
    // Both lookups must succeed before anything is fetched. The same failure is reported whether
    // the export is unknown or no folder can be formed.
    if (!repository || !folder)
        co_return unexpected(unknownVariant(variant));
    const HubRepository files = *repository;
    const QString target = *folder;
    const Expected<void, Failure> fetched = co_await m_source.fetch(files, target, std::move(progress), cancel);
    if (!fetched)
        co_return unexpected(fetched.error());
    // A cancel that arrives while the last step of the fetch completes still wins: the caller gets
    // the cancelled failure, not a folder. Nothing is removed here, so cleaning up is left to the
    // caller.
    if (cancel.isCancelled())
        co_return unexpected(Failure::cancelled());
    co_return *folder;
}

QCoro::Task<Expected<std::shared_ptr<WhisperPipeline>, Failure>> WhisperPackage::createPipeline(
    QString variant, CancellationToken cancel) const
{
    const std::optional<QString> name = exportName(variant);
    const std::optional<QString> folder = variantFolder(variant);
    if (!name || !folder)
        co_return unexpected(unknownVariant(variant));
    // A complete folder is loaded without going to the hub. Otherwise the download runs with an
    // empty progress handler, so a fetch started from here reports no progress, and its failure or
    // cancellation ends the call before any loading.
    if (!ModelHubDownloader::isComplete(*folder)) {
        ProgressHandler none;
        auto downloaded = co_await download(variant, none, cancel);
        if (!downloaded)
            co_return unexpected(downloaded.error());
    }
    const QDir dir(*folder);
    const WhisperRecognizerConfig config{dir.filePath(*name + QStringLiteral("-encoder.int8.onnx")),
                                         dir.filePath(*name + QStringLiteral("-decoder.int8.onnx")),
                                         dir.filePath(*name + QStringLiteral("-tokens.txt"))};
    // The backend, decoder, paths and variant are captured by value, so the work in the background
    // does not reach back into this package. No tokenizer is handed to the pipeline, which leaves
    // its tokenizer() null. The token is not captured either: once the loading has started, this
    // function does not stop it.
    std::function<Expected<std::shared_ptr<WhisperPipeline>, Failure>()> create =
        [backend = m_source.backend(), decoder = m_source.decoder(), config,
         variant]() -> Expected<std::shared_ptr<WhisperPipeline>, Failure> {
        auto recognizer = backend->createWhisper(config);
        if (!recognizer)
            return unexpected(recognizer.error());
        return std::make_shared<WhisperPipeline>(variant, *recognizer, decoder);
    };
    co_return co_await runInBackground<std::shared_ptr<WhisperPipeline>>(std::move(create));
}

} // namespace tirn
