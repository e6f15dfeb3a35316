/*
 * Builds a second, independent record from a dictation of the older store by assigning its fields
 * one at a time. Nothing is inserted into a context here; that is left to the caller. Because the
 * list is explicit, a field added to `Transcription` does not travel until it gets a line here.
 */
#include "backup/CloudMigratorCopy.h"
#include "model/Transcription.h"

namespace tirn {

std::shared_ptr<Transcription> CloudMigrator::cloneTranscription(const Transcription& legacy)
{
    // The arguments only serve to construct the object; the copied values come from the
    // assignments below. `dedupSalt` is left out of them on purpose, as the copy keeps its own.
    auto t = std::make_shared<Transcription>(QString(), 0.0, QString(), QString(), QString(), false);
    t->id = legacy.id;
    t->text = legacy.text;
    t->createdAt = legacy.createdAt;
    t->duration = legacy.duration;
    t->modeName = legacy.modeName;
    t->transcriptionProvider = legacy.transcriptionProvider;
    t->transcriptionModel = legacy.transcriptionModel;
    t->enhancedByAI = legacy.enhancedByAI;
    t->isCloudStarred = legacy.isCloudStarred;
    t->rawWhisperText = legacy.rawWhisperText;
    t->afterReplacementsText = legacy.afterReplacementsText;
    t->aiOutputText = legacy.aiOutputText;
    t->userEditedText = legacy.userEditedText;
    t->analyzedAt = legacy.analyzedAt;
    t->aiFixCount = legacy.aiFixCount;
    t->categoryRaw = legacy.categoryRaw;
    t->purgedAt = legacy.purgedAt;
    t->storedWordCount = legacy.storedWordCount;
    t->storedCharCount = legacy.storedCharCount;
    t->offlinePendingAt = legacy.offlinePendingAt;
    t->wasMadeOffline = legacy.wasMadeOffline;
    t->audioFileName = legacy.audioFileName;
    t->wasSentToComputers = legacy.wasSentToComputers;
    t->transcriptionSeconds = legacy.transcriptionSeconds;
    t->aiSeconds = legacy.aiSeconds;
    t->transcriptionCostUSD = legacy.transcriptionCostUSD;
    t->aiCostUSD = legacy.aiCostUSD;
    t->fallbackTranscriptionModelUsed = legacy.fallbackTranscriptionModelUsed;
    t->pendingRetryMetaJSON = legacy.pendingRetryMetaJSON;
    t->audioData = legacy.audioData;
    return t;
}

} // namespace tirn
