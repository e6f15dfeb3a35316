/*
 * Creates dictation modes and maps them to their stored columns. Providers are held as raw
 * strings: the full constructor turns the enums into strings, and transcriptionProvider turns the
 * speech provider back at each call. A stored name that this code does not know therefore stays in
 * the record as it is, while readers get a usable provider.
 */
#include "model/TranscriptionMode.h"

#include "base/Clock.h"
#include "base/RandomUuid.h"

namespace tirn {

// updatedAt copies createdAt instead of asking the clock again, so a new mode carries two equal
// times. Members are initialised in the order of their declaration, so createdAt must stay
// declared before updatedAt.
TranscriptionMode::TranscriptionMode()
    : id(RandomUuid::make()), createdAt(Clock::now()), updatedAt(createdAt), dedupSalt(RandomUuid::make())
{
}

// The delegated constructor supplies the identity, salt and times. Switches without a parameter
// keep their in-class defaults, such as trimSilence off and sendsDictionaryBias on.
TranscriptionMode::TranscriptionMode(const QString& name_, const QString& icon_,
                                     TranscriptionProvider transcriptionProvider_, const QString& transcriptionModel_,
                                     bool enableAIEnhancement_, AIProvider aiProvider_, const QString& aiModel_,
                                     const QString& promptTemplate_, const QString& language_, qint64 sortOrder_)
    : TranscriptionMode()
{
    name = name_;
    icon = icon_;
    // Goes through rawValue and not the enumerator's name, as the two can differ: whisperLocal is
    // written as "whisperKit".
    transcriptionProviderRaw = transcription_provider::rawValue(transcriptionProvider_);
    transcriptionModel = transcriptionModel_;
    enableAIEnhancement = enableAIEnhancement_;
    aiProviderRaw = ai_provider::rawValue(aiProvider_);
    aiModel = aiModel_;
    promptTemplate = promptTemplate_;
    language = language_;
    sortOrder = sortOrder_;
}

const RecordType& TranscriptionMode::recordType()
{
    using T = TranscriptionMode;
    // One description for the whole run, made at the first call; references and pointers to it
    // stay valid, which holders of modelType() depend on.
    static const RecordType type =
        RecordType::define<T>("TranscriptionMode",
                              {
                                  column("id", &T::id, ColumnOption::indexed),
                                  column("name", &T::name),
                                  column("icon", &T::icon),
                                  column("iconForegroundColorRaw", &T::iconForegroundColorRaw),
                                  column("iconBackgroundColorRaw", &T::iconBackgroundColorRaw),
                                  column("emoji", &T::emoji),
                                  column("transcriptionProviderRaw", &T::transcriptionProviderRaw),
                                  column("transcriptionModel", &T::transcriptionModel),
                                  column("enableAIEnhancement", &T::enableAIEnhancement),
                                  column("aiProviderRaw", &T::aiProviderRaw),
                                  column("aiModel", &T::aiModel),
                                  column("aiOverrideProviderRaw", &T::aiOverrideProviderRaw),
                                  column("aiOverrideModel", &T::aiOverrideModel),
                                  column("promptTemplate", &T::promptTemplate),
                                  column("promptPresetID", &T::promptPresetID),
                                  column("language", &T::language),
                                  column("trimSilence", &T::trimSilence),
                                  column("sendsDictionaryBias", &T::sendsDictionaryBias),
                                  column("appliesDictionaryReplacements", &T::appliesDictionaryReplacements),
                                  column("sendsReturnAfterInsert", &T::sendsReturnAfterInsert),
                                  column("nemotronChunkMs", &T::nemotronChunkMs),
                                  column("liveTranscription", &T::liveTranscription),
                                  column("liveInsertsDirectly", &T::liveInsertsDirectly),
                                  column("sortOrder", &T::sortOrder),
                                  column("createdAt", &T::createdAt),
                                  column("updatedAt", &T::updatedAt),
                                  column("lastEditedDeviceID", &T::lastEditedDeviceID),
                                  column("lastEditedDeviceName", &T::lastEditedDeviceName),
                                  column("dedupSalt", &T::dedupSalt),
                              });
    return type;
}

// The match is exact, so "parakeet" gives parakeet while "Parakeet" falls back to groq. The
// fallback changes neither transcriptionProviderRaw nor transcriptionModel, so the model may
// belong to another provider than the one returned here.
TranscriptionProvider TranscriptionMode::transcriptionProvider() const
{
    return transcription_provider::fromRawValue(transcriptionProviderRaw).value_or(TranscriptionProvider::groq);
}

} // namespace tirn
