#pragma once

#include "base/SharedManagerLock.h"
#include "speech/local/LocalModelEngine.h"

#include <QList>

#include <optional>

namespace tirn {

// The Nemotron streaming engine, in its Latin and multilingual variants (one instance each),
// and the reference member of the on-device engines' lifecycle. It keeps one chunk window's
// recogniser loaded and lets one transcription at a time use it.
class NemotronTranscriptionService : public LocalModelEngine {
    Q_OBJECT
public:
    enum class Variant { latin, multilingual };
    using ModelState = EngineModelState;
    using StreamingResult = Expected<std::shared_ptr<StreamingRecognizer>, Failure>;

    static NemotronTranscriptionService& sharedLatin();
    static NemotronTranscriptionService& sharedMultilingual();

    explicit NemotronTranscriptionService(Variant variant, SpeechPackage& package = SpeechPackage::shared(),
                                          QObject* parent = nullptr);

    // "latin", "multilingual".
    static QString rawValue(Variant variant);
    // "nemotron-latin-0.6b", "nemotron-multilingual-0.6b".
    static QString modelID(Variant variant);
    // Exact, case-sensitive match of the two model ids.
    static std::optional<Variant> variantForModelID(const QString& modelID);
    static QString displayName(Variant variant);
    // The tag the package gets for download and folder: "fr-FR" (latin), "auto".
    static QString languageTag(Variant variant);

    // The chunk windows offered, in picker order.
    static const QList<int>& supportedChunkMs();
    // Any size that is not offered counts as 1120.
    static int normalizedChunkMs(int chunkMs);
    // The global setting when it names an offered window.
    static std::optional<int> storedChunkMs();
    // A valid override wins, then the global setting, then 1120.
    static int effectiveChunkMs(std::optional<int> overrideMs);
    static QString chunkLabel(int chunkMs);
    // The language tag given to the recogniser for a mode's language.
    static QString recognizerLanguage(const QString& modeLanguage);

    Variant variant() const { return m_variant; }
    std::optional<int> loadedChunkMs() const { return m_loadedChunkMs; }
    SharedManagerLock& managerLock() { return m_managerLock; }

    QCoro::Task<StreamingResult> load(int chunkMs);
    QCoro::Task<Expected<QString, Failure>> transcribe(QString audioPath, QString language, int chunkMs);
    QCoro::Task<> cancel();
    QCoro::Task<> deleteAll();
    QCoro::Task<> validateInstalledModel(int chunkMs);
    void unload();

    // The variant folder inside the multilingual Nemotron repository's folder.
    QString variantFolder() const;
    // The window folder ("1120ms") of a normalised size.
    QString modelFolder(int chunkMs) const;
    bool isAnyChunkInstalled() const;
    bool isLoadedOrLoading(int chunkMs) const;

private:
    QString logPrefix() const;

    Variant m_variant;
    SharedManagerLock m_managerLock;
};

} // namespace tirn
