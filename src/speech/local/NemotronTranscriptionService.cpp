/*
 * Transcribes a recording with a streaming recogniser that comes in two variants and several chunk
 * windows. The static helpers turn model ids, settings and mode languages into values the engine
 * accepts. The instance methods add the folder and log prefix and leave loading, cancelling and
 * deleting to the base class. A transcription awaits the load first, then takes the manager lock,
 * and only then decodes and recognises in the background.
 */
#include "speech/local/NemotronTranscriptionService.h"

#include "base/DebugLog.h"
#include "base/Localization.h"
#include "core/SharedDefaults.h"
#include "speech/local/BackgroundWork.h"
#include "speech/local/LocalModelIntegrity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tirn {

namespace {

// Has to be one of supportedChunkMs, since normalizedChunkMs returns it without a further test.
constexpr int kDefaultChunkMs = 1120;
// Counted in samples: one second at 16 kHz.
constexpr int kTrailingSilenceSamples = 16000;

} // namespace

NemotronTranscriptionService& NemotronTranscriptionService::sharedLatin()
{
    // Built on the first call and never deleted, so no destructor runs at exit while other statics
    // are going away.
    static auto* service = new NemotronTranscriptionService(Variant::latin);
    return *service;
}

NemotronTranscriptionService& NemotronTranscriptionService::sharedMultilingual()
{
    static auto* service = new NemotronTranscriptionService(Variant::multilingual);
    return *service;
}

NemotronTranscriptionService::NemotronTranscriptionService(Variant variant, SpeechPackage& package, QObject* parent)
    : LocalModelEngine(package, parent), m_variant(variant)
{
}

QString NemotronTranscriptionService::rawValue(Variant variant)
{
    return variant == Variant::latin ? QStringLiteral("latin") : QStringLiteral("multilingual");
}

QString NemotronTranscriptionService::modelID(Variant variant)
{
    return variant == Variant::latin ? QStringLiteral("nemotron-latin-0.6b")
                                     : QStringLiteral("nemotron-multilingual-0.6b");
}

std::optional<NemotronTranscriptionService::Variant> NemotronTranscriptionService::variantForModelID(const QString& id)
{
    if (id == modelID(Variant::latin))
        return Variant::latin;
    if (id == modelID(Variant::multilingual))
        return Variant::multilingual;
    // An id of another engine ends here, which lets on_device_engine::forModel go on to its next
    // comparison.
    return std::nullopt;
}

QString NemotronTranscriptionService::displayName(Variant variant)
{
    return variant == Variant::latin ? L("Nemotron latin") : L("Nemotron multilingue");
}

QString NemotronTranscriptionService::languageTag(Variant variant)
{
    // Chooses the folder, not the spoken language: the latin variant keeps the "fr-FR" folder even
    // when transcribe asks the recogniser for "de-DE".
    return variant == Variant::latin ? QStringLiteral("fr-FR") : QStringLiteral("auto");
}

const QList<int>& NemotronTranscriptionService::supportedChunkMs()
{
    // The public exports come in these two windows only.
    static const QList<int> sizes{560, 1120};
    return sizes;
}

int NemotronTranscriptionService::normalizedChunkMs(int chunkMs)
{
    // For example 560 stays 560, while 2240 is not in the list and becomes 1120.
    return supportedChunkMs().contains(chunkMs) ? chunkMs : kDefaultChunkMs;
}

std::optional<int> NemotronTranscriptionService::storedChunkMs()
{
    const std::optional<qint64> stored = SharedDefaults::integer(SharedDefaultsKey::nemotronChunkMs);
    // The last comparison catches 64-bit values that change when narrowed: 4294967856 (2^32 + 560)
    // becomes 560 as an int and passes the list test, but differs from the stored number and is
    // refused.
    if (stored && supportedChunkMs().contains(int(*stored)) && *stored == qint64(int(*stored)))
        return int(*stored);
    return std::nullopt;
}

int NemotronTranscriptionService::effectiveChunkMs(std::optional<int> overrideMs)
{
    // An override that is not offered is ignored, not normalised: with an override of 2240 and a
    // stored 560 the result is 560, not 1120.
    if (overrideMs && supportedChunkMs().contains(*overrideMs))
        return *overrideMs;
    return storedChunkMs().value_or(kDefaultChunkMs);
}

QString NemotronTranscriptionService::chunkLabel(int chunkMs)
{
    if (chunkMs == 560)
        return L("560 ms — latence minimale");
    if (chunkMs == 2240)
        return L("2240 ms — meilleur débit");
    return L("1120 ms — recommandé");
}

QString NemotronTranscriptionService::recognizerLanguage(const QString& modeLanguage)
{
    // Empty is caught here because no prefix below would match it, and the recogniser would get an
    // empty tag.
    if (modeLanguage == QLatin1String("auto") || modeLanguage.isEmpty())
        return QStringLiteral("auto");
    // Only the first two letters decide, in any case, so the region is replaced: "en-GB" gives
    // "en-US" and "PT" gives "pt-BR".
    const QString prefix = modeLanguage.left(2).toLower();
    if (prefix == QLatin1String("fr"))
        return QStringLiteral("fr-FR");
    if (prefix == QLatin1String("en"))
        return QStringLiteral("en-US");
    if (prefix == QLatin1String("es"))
        return QStringLiteral("es-US");
    if (prefix == QLatin1String("de"))
        return QStringLiteral("de-DE");
    if (prefix == QLatin1String("it"))
        return QStringLiteral("it-IT");
    if (prefix == QLatin1String("pt"))
        return QStringLiteral("pt-BR");
    // Any other language goes through unchanged, "ja" for example; if the recogniser refuses the
    // tag, transcribe returns that failure.
    return modeLanguage;
}

QString NemotronTranscriptionService::logPrefix() const
{
    return QStringLiteral("APP Nemotron(") + rawValue(m_variant) + QStringLiteral("): ");
}

QString NemotronTranscriptionService::variantFolder() const
{
    return QDir(package().folder(SpeechRepository::nemotronMultilingual))
        .filePath(SpeechPackage::variantFolderName(languageTag(m_variant)));
}

QString NemotronTranscriptionService::modelFolder(int chunkMs) const
{
    // The size is used as given, 560 becoming "560ms", so callers normalise first or the path
    // names a window that is not offered.
    return QDir(variantFolder()).filePath(QString::number(chunkMs) + QStringLiteral("ms"));
}

bool NemotronTranscriptionService::isAnyChunkInstalled() const
{
    for (int size : supportedChunkMs()) {
        // The metadata file alone marks a window as installed here, which is why cancel takes it
        // out of an incomplete folder.
        if (LocalModelIntegrity::allFilesExist(modelFolder(size), {SpeechPackage::metadataFileName()}))
            return true;
    }
    return false;
}

bool NemotronTranscriptionService::isLoadedOrLoading(int chunkMs) const
{
    return isWindowLoadedOrLoading(normalizedChunkMs(chunkMs));
}

QCoro::Task<NemotronTranscriptionService::StreamingResult> NemotronTranscriptionService::load(int chunkMs)
{
    // Normalised once, so that the window number and the folder in the request agree: asking for
    // 2240 loads 1120 from "1120ms".
    const int size = normalizedChunkMs(chunkMs);
    WindowLoad spec{SpeechRepository::nemotronMultilingual,
                    LocalModelIntegrity::nemotronLayout(),
                    logPrefix(),
                    size,
                    modelFolder(size),
                    true};
    co_return co_await loadWindow(std::move(spec));
}

// The strings are taken by value because the coroutine suspends, and a reference could outlive the
// caller's argument.
QCoro::Task<Expected<QString, Failure>> NemotronTranscriptionService::transcribe(QString audioPath, QString language,
                                                                                 int chunkMs)
{
    auto loaded = co_await load(chunkMs);
    if (!loaded)
        co_return unexpected(loaded.error());
    // This copy, and the one the work captures, keep the recogniser alive even if the engine drops
    // its own during the wait or the decoding.
    const std::shared_ptr<StreamingRecognizer> recognizer = *loaded;

    // The recogniser carries state from reset to finish, so two recordings interleaved on it would
    // mix their audio. The lock belongs to the instance: the latin and multilingual engines do not
    // wait for each other. Failures inside the work come back as values and still reach the
    // release below; an early co_return added in between would have to release first.
    co_await m_managerLock.acquire();
    SpeechPackage* pkg = &package();
    const QString tag = recognizerLanguage(language);
    std::function<Expected<QString, Failure>()> work = [pkg, recognizer, audioPath,
                                                        tag]() -> Expected<QString, Failure> {
        auto samples = pkg->decode(audioPath);
        if (!samples)
            return unexpected(samples.error());
        // A second of silence lets the streaming model flush the last words.
        samples->insert(samples->end(), kTrailingSilenceSamples, 0.0f);
        // Successive calls share the recogniser, so each recording starts with a reset and sets
        // its own language, which may differ from the last one's.
        if (auto r = recognizer->reset(); !r)
            return unexpected(r.error());
        if (auto r = recognizer->setLanguage(tag); !r)
            return unexpected(r.error());
        if (auto r = recognizer->acceptSamples(*samples); !r)
            return unexpected(r.error());
        return recognizer->finish();
    };
    auto text = co_await runInBackground<QString>(std::move(work));
    m_managerLock.release();
    co_return text;
}

QCoro::Task<> NemotronTranscriptionService::cancel()
{
    // The window folder of the load being cancelled, before the cancel forgets it.
    const QString folder = modelFolder(m_loadedChunkMs.value_or(kDefaultChunkMs));
    const QString prefix = logPrefix();
    const CancelOutcome outcome = co_await cancelModelDownload(prefix, folder);
    if (!outcome.mayRemovePartials)
        co_return;
    // A folder with the complete layout is kept as it is. An incomplete one loses just its
    // metadata file, so isAnyChunkInstalled no longer counts it, while the other files stay.
    if (QFileInfo::exists(folder)
        && !LocalModelIntegrity::meetsStrictLayout(folder, LocalModelIntegrity::nemotronLayout()))
        QFile::remove(QDir(folder).filePath(SpeechPackage::metadataFileName()));
}

QCoro::Task<> NemotronTranscriptionService::deleteAll()
{
    const QString prefix = logPrefix();
    const QString folder = variantFolder();
    co_await deleteAllWindows(prefix, folder);
}

QCoro::Task<> NemotronTranscriptionService::validateInstalledModel(int chunkMs)
{
    const int size = normalizedChunkMs(chunkMs);
    const QString prefix = logPrefix();
    const QString folder = modelFolder(size);
    const ModelLayout layout = LocalModelIntegrity::nemotronLayout();
    co_await removeDamagedModel(prefix, folder, layout, size);
}

void NemotronTranscriptionService::unload()
{
    // With no window recorded the engine's state is left alone.
    if (m_loadedChunkMs)
        reset();
}

} // namespace tirn
