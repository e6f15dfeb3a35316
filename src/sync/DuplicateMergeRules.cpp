/*
 * Decides, field by field, what a kept row takes from a duplicate that the pass deletes right
 * after; whatever is not carried over here goes with that row. Modes, notes, presets and
 * dictionary entries go by the later edit as a whole, through `mergeEdited`. Transcriptions are
 * instead completed part by part, suggestions go by their review status, and tombstones by the
 * deletion rule. A group of several rows is folded by repeated calls on one keeper, so each call
 * starts from what the previous ones left in it.
 */
#include "base/Clock.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/SyncEditable.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "sync/DeletionRule.h"
#include "sync/DuplicateMerge.h"

namespace tirn::DuplicateMerge {

namespace {

// The later edit wins as a whole; an empty record never wipes a filled one. Equal stamps
// change nothing, so two devices folding the same rows end alike whichever they keep.
template <SyncEditable T, typename Blank, typename Copy>
void mergeEdited(T& keeper, const T& duplicate, Blank isBlank, Copy copyFields)
{
    // Written as a negated "later than" so that an equal stamp returns here too.
    if (!(duplicate.updatedAt > keeper.updatedAt))
        return;
    // Two blank records pass this test, and the later one is then copied like any other.
    if (isBlank(duplicate) && !isBlank(keeper))
        return;
    copyFields(keeper, duplicate);
    // The stamp moves with the fields because the next duplicate is compared with it: a keeper of
    // 10:00 that took a copy of 10:05 then passes over one of 10:03.
    keeper.updatedAt = duplicate.updatedAt;
    keeper.lastEditedDeviceID = duplicate.lastEditedDeviceID;
    keeper.lastEditedDeviceName = duplicate.lastEditedDeviceName;
}

// Presence is what counts, not the value: a keeper holding 0 or an empty string keeps it, even
// against a duplicate that holds more.
template <typename V>
void fillIfAbsent(std::optional<V>& keeper, const std::optional<V>& duplicate)
{
    if (!keeper)
        keeper = duplicate;
}

// Goes one way only, so the outcome for a group is the same in whatever order its rows are folded.
void raise(bool& keeper, bool duplicate)
{
    if (duplicate)
        keeper = true;
}

} // namespace

void mergeMode(TranscriptionMode& keeper, const TranscriptionMode& duplicate)
{
    // The stored rewrite provider, model and template are not carried over: the effective
    // choice never reads them, and they stay as this device last wrote them.
    mergeEdited(
        keeper, duplicate, [](const TranscriptionMode&) { return false; },
        [](TranscriptionMode& k, const TranscriptionMode& d) {
            // No mode counts as blank, so the stamps alone decide. A field added to the record has
            // to be listed here as well, or the keeper's older value stays under the newer stamp.
            k.name = d.name;
            k.icon = d.icon;
            k.emoji = d.emoji;
            k.iconForegroundColorRaw = d.iconForegroundColorRaw;
            k.iconBackgroundColorRaw = d.iconBackgroundColorRaw;
            k.transcriptionProviderRaw = d.transcriptionProviderRaw;
            k.transcriptionModel = d.transcriptionModel;
            k.enableAIEnhancement = d.enableAIEnhancement;
            k.aiOverrideProviderRaw = d.aiOverrideProviderRaw;
            k.aiOverrideModel = d.aiOverrideModel;
            k.promptPresetID = d.promptPresetID;
            k.language = d.language;
            k.trimSilence = d.trimSilence;
            k.liveTranscription = d.liveTranscription;
            k.nemotronChunkMs = d.nemotronChunkMs;
            k.sendsDictionaryBias = d.sendsDictionaryBias;
            k.appliesDictionaryReplacements = d.appliesDictionaryReplacements;
            k.sendsReturnAfterInsert = d.sendsReturnAfterInsert;
            k.liveInsertsDirectly = d.liveInsertsDirectly;
            k.sortOrder = d.sortOrder;
        });
}

void mergeNote(Note& keeper, const Note& duplicate)
{
    // Only the title and the content make a note blank: a later copy that holds nothing but a
    // favourite mark or a mode does not replace a written note.
    mergeEdited(
        keeper, duplicate, [](const Note& n) { return n.title.isEmpty() && n.content.isEmpty(); },
        [](Note& k, const Note& d) {
            k.title = d.title;
            k.content = d.content;
            k.isFavorite = d.isFavorite;
            k.recordingModeID = d.recordingModeID;
            k.assistantTranscriptJSON = d.assistantTranscriptJSON;
            // The transform fields are copied even when the duplicate has none, so that the
            // keeper's old ones do not stay beside content they were not made from.
            k.contentBeforeTransform = d.contentBeforeTransform;
            k.contentBeforeTransformDate = d.contentBeforeTransformDate;
            k.contentAfterTransform = d.contentAfterTransform;
        });
}

void mergePreset(PromptPreset& keeper, const PromptPreset& duplicate)
{
    mergeEdited(
        keeper, duplicate, [](const PromptPreset& p) { return p.name.isEmpty() && p.prompt.isEmpty(); },
        [](PromptPreset& k, const PromptPreset& d) {
            k.name = d.name;
            k.prompt = d.prompt;
            k.isPinned = d.isPinned;
            // The trash flag and its date come from the same row, so a later restore undoes an
            // earlier trashing and a later trashing brings its own date.
            k.isTrashed = d.isTrashed;
            k.trashedAt = d.trashedAt;
            k.icon = d.icon;
            k.emoji = d.emoji;
            k.iconForegroundColorRaw = d.iconForegroundColorRaw;
            k.iconBackgroundColorRaw = d.iconBackgroundColorRaw;
            k.sortOrder = d.sortOrder;
        });
}

void mergeDictionary(DictionaryEntry& keeper, const DictionaryEntry& duplicate)
{
    // An entry without a term is blank even if it has a replacement or a note.
    mergeEdited(
        keeper, duplicate, [](const DictionaryEntry& e) { return e.term.isEmpty(); },
        [](DictionaryEntry& k, const DictionaryEntry& d) {
            k.term = d.term;
            k.pronunciationsRaw = d.pronunciationsRaw;
            k.replacement = d.replacement;
            k.scopesRaw = d.scopesRaw;
            k.isPinned = d.isPinned;
            k.note = d.note;
            // The one field here that is not simply overwritten: a keeper at 7 that takes a newer
            // copy at 3 stays at 7. A sum would give 10 and count twice the uses both rows already
            // include.
            k.usageCount = std::max(k.usageCount, d.usageCount);
        });
}

// No edit stamps are compared here. What the keeper already holds mostly stands, and the duplicate
// fills the gaps.
void mergeTranscription(Transcription& keeper, const Transcription& duplicate)
{
    // A correction brings the text of its own row along; a keeper that has its own correction
    // keeps both.
    if (!keeper.userEditedText && duplicate.userEditedText) {
        keeper.userEditedText = duplicate.userEditedText;
        keeper.text = duplicate.text;
    }
    // The text before the transform decides for all three fields, so that before, after and date
    // describe one transform and are not mixed from two rows.
    if (!keeper.textBeforeTransform && duplicate.textBeforeTransform) {
        keeper.textBeforeTransform = duplicate.textBeforeTransform;
        keeper.textAfterTransform = duplicate.textAfterTransform;
        keeper.textTransformDate = duplicate.textTransformDate;
    }
    // The text stages travel together: a purged keeper meeting a copy that still has its
    // words takes them back, and loses its purge date with them.
    if (keeper.text.isEmpty() && !duplicate.text.isEmpty()) {
        keeper.text = duplicate.text;
        keeper.rawWhisperText = duplicate.rawWhisperText;
        keeper.afterReplacementsText = duplicate.afterReplacementsText;
        keeper.aiOutputText = duplicate.aiOutputText;
        keeper.userEditedText = duplicate.userEditedText;
        keeper.purgedAt = duplicate.purgedAt;
    }
    // Each of these is filled by itself, so different duplicates may supply different fields; for
    // any one field, the first duplicate folded that has a value supplies it.
    fillIfAbsent(keeper.categoryRaw, duplicate.categoryRaw);
    fillIfAbsent(keeper.analyzedAt, duplicate.analyzedAt);
    fillIfAbsent(keeper.aiFixCount, duplicate.aiFixCount);
    fillIfAbsent(keeper.storedWordCount, duplicate.storedWordCount);
    fillIfAbsent(keeper.storedCharCount, duplicate.storedCharCount);
    fillIfAbsent(keeper.transcriptionSeconds, duplicate.transcriptionSeconds);
    fillIfAbsent(keeper.aiSeconds, duplicate.aiSeconds);
    fillIfAbsent(keeper.transcriptionCostUSD, duplicate.transcriptionCostUSD);
    fillIfAbsent(keeper.aiCostUSD, duplicate.aiCostUSD);
    fillIfAbsent(keeper.fallbackTranscriptionModelUsed, duplicate.fallbackTranscriptionModelUsed);
    fillIfAbsent(keeper.pendingRetryMetaJSON, duplicate.pendingRetryMetaJSON);
    fillIfAbsent(keeper.audioFileName, duplicate.audioFileName);
    fillIfAbsent(keeper.audioData, duplicate.audioData);
    // For these flags a single row that says true is enough, and a duplicate's false never clears
    // the keeper's true.
    raise(keeper.wasMadeOffline, duplicate.wasMadeOffline);
    raise(keeper.wasSentToComputers, duplicate.wasSentToComputers);
    raise(keeper.isCloudStarred, duplicate.isCloudStarred);
    raise(keeper.enhancedByAI, duplicate.enhancedByAI);
}

void mergeLearning(LearningSuggestion& keeper, const LearningSuggestion& duplicate)
{
    // The raw text decides: a review recorded anywhere wins over "pending", and a decision
    // already taken is never reopened or changed.
    const QString pending = QStringLiteral("pending");
    // A pending keeper takes the first decided duplicate it meets; from then on its status is no
    // longer "pending", so a differing decision in a later row returns here.
    if (keeper.statusRaw != pending || duplicate.statusRaw == pending)
        return;
    // The review date and the preset follow the status, so that they belong to the decision that
    // is kept.
    keeper.statusRaw = duplicate.statusRaw;
    keeper.reviewedAt = duplicate.reviewedAt;
    keeper.appliedToPresetID = duplicate.appliedToPresetID;
}

void mergeTombstone(DeletionTombstone& keeper, const DeletionTombstone& duplicate)
{
    // Both dates of each row go to the rule together, with the present time, and the keeper stands
    // first as the one held.
    const DeletionRule::Counted kept =
        DeletionRule::takenIn(DeletionRule::Counted{keeper.deletedAt, keeper.writtenAt},
                              DeletionRule::Counted{duplicate.deletedAt, duplicate.writtenAt}, Clock::now());
    // Both dates are written back from the one answer, which is what the group's next tombstone is
    // then weighed against.
    keeper.deletedAt = kept.deletedAt;
    keeper.writtenAt = kept.writtenAt;
}

} // namespace tirn::DuplicateMerge
