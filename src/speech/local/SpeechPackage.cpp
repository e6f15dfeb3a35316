/*
 * Maps each speech model to a local folder and to a hub repository with its list of files, and
 * passes downloads and decoding on to one ModelSource. The local paths build on one another, from
 * packageFolder() through modelsRoot() to folder(), so a package folder given in the options moves
 * every model path with it. transducerFiles() then looks inside such a folder to choose between
 * quantised and full models.
 */
#include "speech/local/SpeechPackage.h"

#include "base/AppPaths.h"
#include "base/Localization.h"

#include <QDir>
#include <QFileInfo>

namespace tirn {

namespace {

const QString kQuantised = QStringLiteral(".int8.onnx");

// For "encoder" this tries encoder.int8.onnx, then encoder.onnx. When neither is a file it still
// returns the quantised path, so a result is no proof that the model exists.
QString pickModel(const QDir& dir, const QString& stem)
{
    const QString quantised = dir.filePath(stem + kQuantised);
    if (QFileInfo(quantised).isFile())
        return quantised;
    const QString full = dir.filePath(stem + QStringLiteral(".onnx"));
    return QFileInfo(full).isFile() ? full : quantised;
}

} // namespace

// Empty or null options reach ModelSource as they are; the default for the package folder alone is
// settled in this class, at each call of packageFolder().
SpeechPackage::SpeechPackage(Options options)
    : m_packageFolder(options.packageFolder),
      m_source(options.hubBaseUrl, std::move(options.backend), std::move(options.decoder), std::move(options.fetcher))
{
}

SpeechPackage::~SpeechPackage() = default;

SpeechPackage& SpeechPackage::shared()
{
    static SpeechPackage* package = new SpeechPackage();
    return *package;
}

QString SpeechPackage::packageFolder() const
{
    if (!m_packageFolder.isEmpty())
        return m_packageFolder;
    return QDir(AppPaths::documentsDir()).filePath(QStringLiteral("SpeechModels"));
}

QString SpeechPackage::modelsRoot() const
{
    return QDir(packageFolder()).filePath(QStringLiteral("models"));
}

QString SpeechPackage::folder(std::optional<SpeechRepository> repository) const
{
    const QDir root(modelsRoot());
    if (!repository)
        return root.path();
    // These names are where downloaded models are found again: after a rename, models stored under
    // the old name would no longer be seen.
    switch (*repository) {
    case SpeechRepository::nemotronMultilingual:
        return root.filePath(QStringLiteral("nemotron-streaming-multilingual"));
    case SpeechRepository::nemotronEnglish:
        return root.filePath(QStringLiteral("nemotron-streaming-en"));
    case SpeechRepository::parakeetUnified:
        return root.filePath(QStringLiteral("parakeet-unified-en-0.6b"));
    case SpeechRepository::parakeetV3:
        return root.filePath(QStringLiteral("parakeet-tdt-0.6b-v3"));
    }
    // Reached only by a value outside the listed cases; a new repository without a case would end
    // up sharing the root.
    return root.path();
}

// The match is exact: "fr", "fr-CA" and "auto" all give "multilingual".
QString SpeechPackage::variantFolderName(const QString& languageTag)
{
    return languageTag == QLatin1String("fr-FR") ? QStringLiteral("latin") : QStringLiteral("multilingual");
}

HubRepository SpeechPackage::hubRepository(SpeechRepository repository, int chunkMs)
{
    // These names must stay in step with transducerFiles(), which looks for the same quantised
    // names and the same token file.
    const QStringList transducer = {QStringLiteral("encoder.int8.onnx"), QStringLiteral("decoder.int8.onnx"),
                                    QStringLiteral("joiner.int8.onnx"), QStringLiteral("tokens.txt")};
    // Only the windows that the public exports provide exist: 560 and 1120 ms.
    const QString window = chunkMs == 560 ? QStringLiteral("560ms") : QStringLiteral("1120ms");
    switch (repository) {
    case SpeechRepository::nemotronMultilingual:
        return {
            QStringLiteral("csukuangfj2/sherpa-onnx-nemotron-3.5-asr-streaming-0.6b-%1-int8-2026-06-11").arg(window),
            transducer};
    case SpeechRepository::nemotronEnglish:
        return {
            QStringLiteral("csukuangfj2/sherpa-onnx-nemotron-speech-streaming-en-0.6b-%1-int8-2026-04-25").arg(window),
            transducer};
    case SpeechRepository::parakeetUnified:
        return {QStringLiteral("csukuangfj2/sherpa-onnx-nemo-parakeet-unified-en-0.6b-int8-non-streaming"), transducer};
    case SpeechRepository::parakeetV3:
        return {QStringLiteral("csukuangfj/sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8"), transducer};
    }
    return {};
}

TransducerModelFiles SpeechPackage::transducerFiles(const QString& folder)
{
    const QDir dir(folder);
    // Each model is picked separately, so a folder with only some quantised files yields a mix of
    // quantised and full ones.
    return {pickModel(dir, QStringLiteral("encoder")), pickModel(dir, QStringLiteral("decoder")),
            pickModel(dir, QStringLiteral("joiner")), dir.filePath(QStringLiteral("tokens.txt"))};
}

QCoro::Task<Expected<void, Failure>> SpeechPackage::fetch(HubRepository repository, QString folder,
                                                          ProgressHandler progress, CancellationToken cancel) const
{
    // The parameters are taken by value and live in the coroutine's frame, so they can be moved on
    // from here. The package itself must outlive the task, which uses its m_source.
    co_return co_await m_source.fetch(std::move(repository), std::move(folder), std::move(progress), std::move(cancel));
}

Expected<std::vector<float>, Failure> SpeechPackage::decode(const QString& path) const
{
    // The first call fetches the decoding function, the second runs it on the calling thread.
    return m_source.decoder()(path);
}

} // namespace tirn
