// The members of every entry of the exchange document, in declaration order. A member's key
// is its field's name, spelled as the field is.
#include "backup/BackupCodec.h"

namespace tirn {

// The key and the member pointer come from one token, so they cannot drift apart. Renaming a field
// of a struct therefore renames its key in the document, and files written under the old name no
// longer match. As F passes its argument on, a macro that shared a field's name would be expanded
// before being quoted.
#define TIRN_BACKUP_FIELD(type, name) backupField(#name, &type::name)

// Each specialization builds its table on the first call and returns the same object from then on,
// so callers may keep the reference, as scanList and readEntries do for the length of a list. C++
// makes the initialisation of such a local static happen once, even with several threads.
template <>
const BackupFieldTable<PromptDTO>& BackupCodec::table<PromptDTO>()
{
// F ties the field macro to one struct. It is undefined after the table because the next function
// defines it again with another type, which the preprocessor would otherwise reject.
#define F(name) TIRN_BACKUP_FIELD(PromptDTO, name)
    static const BackupFieldTable<PromptDTO> t({F(id), F(name), F(prompt), F(createdAt), F(sortOrder), F(isPinned),
                                                F(updatedAt), F(lastEditedDeviceID), F(lastEditedDeviceName),
                                                F(isTrashed), F(trashedAt), F(icon), F(emoji),
                                                F(iconForegroundColorRaw), F(iconBackgroundColorRaw)});
#undef F
    return t;
}

// The compiler checks that each name given here is a field of ModeDTO, but not that each field of
// ModeDTO is given. A field added to the struct and forgotten here builds without complaint and
// has no entry in the table.
template <>
const BackupFieldTable<ModeDTO>& BackupCodec::table<ModeDTO>()
{
#define F(name) TIRN_BACKUP_FIELD(ModeDTO, name)
    // The provider and model keys come in three pairs, for transcription, for "ai" and for
    // "aiOverride". They differ by little, and swapping two names in this list changes only their
    // order, since each key stays bound to its own field.
    static const BackupFieldTable<ModeDTO> t({F(id),
                                              F(name),
                                              F(icon),
                                              F(iconForegroundColorRaw),
                                              F(iconBackgroundColorRaw),
                                              F(emoji),
                                              F(transcriptionProviderRaw),
                                              F(transcriptionModel),
                                              F(enableAIEnhancement),
                                              F(aiProviderRaw),
                                              F(aiModel),
                                              F(aiOverrideProviderRaw),
                                              F(aiOverrideModel),
                                              F(promptTemplate),
                                              F(promptPresetID),
                                              F(language),
                                              F(trimSilence),
                                              F(liveTranscription),
                                              F(nemotronChunkMs),
                                              F(sendsDictionaryBias),
                                              F(appliesDictionaryReplacements),
                                              F(sendsReturnAfterInsert),
                                              F(liveInsertsDirectly),
                                              F(sortOrder),
                                              F(createdAt),
                                              F(updatedAt),
                                              F(lastEditedDeviceID),
                                              F(lastEditedDeviceName)});
#undef F
    return t;
}

// The texts around a transform are called contentBeforeTransform and contentAfterTransform here,
// while a transcription calls its own textBeforeTransform and textAfterTransform. The date differs
// too: contentBeforeTransformDate here, textTransformDate there.
template <>
const BackupFieldTable<NoteDTO>& BackupCodec::table<NoteDTO>()
{
#define F(name) TIRN_BACKUP_FIELD(NoteDTO, name)
    static const BackupFieldTable<NoteDTO> t({F(id), F(title), F(content), F(isFavorite), F(createdAt), F(updatedAt),
                                              F(assistantTranscriptJSON), F(recordingModeID), F(contentBeforeTransform),
                                              F(contentBeforeTransformDate), F(contentAfterTransform),
                                              F(lastEditedDeviceID), F(lastEditedDeviceName)});
#undef F
    return t;
}

// The entries of this table stand under the key "dictionary", so an error in the third one has a
// path that begins with "dictionary[2]".
template <>
const BackupFieldTable<DictionaryDTO>& BackupCodec::table<DictionaryDTO>()
{
#define F(name) TIRN_BACKUP_FIELD(DictionaryDTO, name)
    static const BackupFieldTable<DictionaryDTO> t(
        {F(id), F(term), F(pronunciationsRaw), F(replacement), F(scopesRaw), F(isPinned), F(usageCount), F(createdAt),
         F(lastUsedAt), F(note), F(origin), F(updatedAt), F(lastEditedDeviceID), F(lastEditedDeviceName)});
#undef F
    return t;
}

// The provider is keyed transcriptionProvider, without the "Raw" that ends the matching key of a
// mode. The two spellings are separate keys, and making them alike would change the format of one
// of the lists.
template <>
const BackupFieldTable<TranscriptionDTO>& BackupCodec::table<TranscriptionDTO>()
{
#define F(name) TIRN_BACKUP_FIELD(TranscriptionDTO, name)
    static const BackupFieldTable<TranscriptionDTO> t({F(id),
                                                       F(text),
                                                       F(createdAt),
                                                       F(duration),
                                                       F(modeName),
                                                       F(transcriptionProvider),
                                                       F(transcriptionModel),
                                                       F(enhancedByAI),
                                                       F(isCloudStarred),
                                                       F(rawWhisperText),
                                                       F(afterReplacementsText),
                                                       F(aiOutputText),
                                                       F(userEditedText),
                                                       F(analyzedAt),
                                                       F(aiFixCount),
                                                       F(categoryRaw),
                                                       F(purgedAt),
                                                       F(storedWordCount),
                                                       F(storedCharCount),
                                                       F(wasMadeOffline),
                                                       F(transcriptionSeconds),
                                                       F(aiSeconds),
                                                       F(transcriptionCostUSD),
                                                       F(aiCostUSD),
                                                       F(fallbackTranscriptionModelUsed),
                                                       F(pendingRetryMetaJSON),
                                                       F(textBeforeTransform),
                                                       F(textAfterTransform),
                                                       F(textTransformDate)});
#undef F
    return t;
}

// Four keys repeat those of a dictionary entry behind a "suggested" prefix: term,
// pronunciationsRaw, replacement and scopesRaw. Unlike prompts, modes, notes and dictionary
// entries, this one has no updatedAt and no lastEditedDevice members.
template <>
const BackupFieldTable<LearningDTO>& BackupCodec::table<LearningDTO>()
{
#define F(name) TIRN_BACKUP_FIELD(LearningDTO, name)
    static const BackupFieldTable<LearningDTO> t(
        {F(id), F(createdAt), F(kindRaw), F(title), F(rationale), F(suggestedTerm), F(suggestedPronunciationsRaw),
         F(suggestedReplacement), F(suggestedScopesRaw), F(suggestedPromptText), F(statusRaw), F(reviewedAt),
         F(appliedToPresetID)});
#undef F
    return t;
}

// The time of a usage record is keyed `date`, not createdAt as in the other record tables. The
// token, audio and cost keys are spelled as in the daily buckets, where the number of calls is
// added.
template <>
const BackupFieldTable<UsageDTO>& BackupCodec::table<UsageDTO>()
{
#define F(name) TIRN_BACKUP_FIELD(UsageDTO, name)
    static const BackupFieldTable<UsageDTO> t({F(id), F(date), F(providerRaw), F(model), F(kindRaw), F(inputTokens),
                                               F(outputTokens), F(audioSeconds), F(costUSD)});
#undef F
    return t;
}

// The smallest of the tables that have an `id`, with five members. The list is optional, and the
// reader hands it out in runs of four times the chunk size.
template <>
const BackupFieldTable<TransformStatDTO>& BackupCodec::table<TransformStatDTO>()
{
#define F(name) TIRN_BACKUP_FIELD(TransformStatDTO, name)
    static const BackupFieldTable<TransformStatDTO> t({F(id), F(fixCount), F(wordCount), F(source), F(createdAt)});
#undef F
    return t;
}

// Identified by year and month beside its id, with no day. The duration is keyed durationSeconds,
// whereas a single transcription has plain `duration`.
template <>
const BackupFieldTable<MonthlyBucketDTO>& BackupCodec::table<MonthlyBucketDTO>()
{
#define F(name) TIRN_BACKUP_FIELD(MonthlyBucketDTO, name)
    static const BackupFieldTable<MonthlyBucketDTO> t(
        {F(id), F(year), F(month), F(count), F(words), F(characters), F(durationSeconds), F(aiFixCount),
         F(enhancedCount), F(offlineCount), F(sentToComputersCount), F(fallbackCount), F(longestWords), F(longestDate),
         F(modeCountsJSON), F(categoryCountsJSON), F(weekdayCountsJSON), F(updatedAt)});
#undef F
    return t;
}

// Adds `day` to the year and month of the monthly table. Its counter is callCount, not `count`, so
// the two bucket types cannot stand in for one another even where their other keys agree.
template <>
const BackupFieldTable<DailyUsageBucketDTO>& BackupCodec::table<DailyUsageBucketDTO>()
{
#define F(name) TIRN_BACKUP_FIELD(DailyUsageBucketDTO, name)
    static const BackupFieldTable<DailyUsageBucketDTO> t({F(id), F(year), F(month), F(day), F(callCount),
                                                          F(inputTokens), F(outputTokens), F(audioSeconds), F(costUSD),
                                                          F(byModelJSON), F(updatedAt)});
#undef F
    return t;
}

// The one list entry without an `id`: it names the record it stands for by recordID, together with
// typeRaw. Code that handles the entries of several lists alike cannot count on an `id` key here.
template <>
const BackupFieldTable<TombstoneDTO>& BackupCodec::table<TombstoneDTO>()
{
#define F(name) TIRN_BACKUP_FIELD(TombstoneDTO, name)
    static const BackupFieldTable<TombstoneDTO> t({F(recordID), F(typeRaw), F(deletedAt), F(writtenAt)});
#undef F
    return t;
}

// Describes a single object, not the entries of a list, hence no `id`. BackupDocumentReader does
// not go through this table itself: it keeps the "stats" member whole and passes it to the decoder
// with the rest of the header.
template <>
const BackupFieldTable<BackupStats>& BackupCodec::table<BackupStats>()
{
#define F(name) TIRN_BACKUP_FIELD(BackupStats, name)
    static const BackupFieldTable<BackupStats> t({F(totalCount), F(totalWords), F(totalKeystrokesSaved),
                                                  F(timeSavedSeconds), F(thisMonthWords), F(averageWordsPerMinute),
                                                  F(totalAIFixes), F(thisMonthCostUSD), F(allTimeCostUSD)});
#undef F
    return t;
}

#undef TIRN_BACKUP_FIELD

} // namespace tirn
