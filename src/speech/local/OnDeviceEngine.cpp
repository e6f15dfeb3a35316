/*
 * Decides which engine runs a model and gives each engine a fixed name. The provider is tested
 * first, then the exact ids, and Parakeet TDT takes what remains.
 */
#include "speech/local/OnDeviceEngine.h"

#include "speech/local/NemotronEnTranscriptionService.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/UnifiedTranscriptionService.h"

namespace tirn::on_device_engine {

std::optional<OnDeviceEngine> forModel(TranscriptionProvider provider, const QString& model)
{
    // The model id plays no part for this provider: even an empty one gives whisper.
    if (provider == TranscriptionProvider::whisperLocal)
        return OnDeviceEngine::whisper;
    if (provider != TranscriptionProvider::parakeet)
        return std::nullopt;
    // The exact ids must be tested before the final return, which accepts anything. An engine
    // added to this provider needs its own test above that return, or its id would run as Parakeet
    // TDT.
    if (const auto variant = NemotronTranscriptionService::variantForModelID(model))
        return *variant == NemotronTranscriptionService::Variant::latin ? OnDeviceEngine::nemotronLatin
                                                                        : OnDeviceEngine::nemotronMultilingual;
    if (model == NemotronEnTranscriptionService::modelID())
        return OnDeviceEngine::nemotronEnglish;
    if (model == UnifiedTranscriptionService::modelID())
        return OnDeviceEngine::parakeetUnified;
    return OnDeviceEngine::parakeetTDT;
}

QString debugName(OnDeviceEngine engine)
{
    switch (engine) {
    case OnDeviceEngine::nemotronLatin:
        return QStringLiteral("nemotronLatin");
    case OnDeviceEngine::nemotronMultilingual:
        return QStringLiteral("nemotronMultilingual");
    case OnDeviceEngine::nemotronEnglish:
        return QStringLiteral("nemotronEnglish");
    case OnDeviceEngine::parakeetUnified:
        return QStringLiteral("parakeetUnified");
    case OnDeviceEngine::parakeetTDT:
        return QStringLiteral("parakeetTDT");
    case OnDeviceEngine::whisper:
        return QStringLiteral("whisper");
    }
    // Reached only by a value that is none of the enumerators; the name is then a null string.
    return {};
}

} // namespace tirn::on_device_engine
