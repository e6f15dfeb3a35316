// Records built from exchange entries, and the fields an edit elsewhere carries over.
#include "backup/DataBackup.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/TransformationStat.h"

namespace tirn {

namespace {

// Turns the entries of an exchange document into new model records, and tells whether an existing
// record already agrees with an entry or brings it into line. Prompts, modes, notes and dictionary
// entries each have one field list, which both Assign and Compare walk, so copying and testing for
// change cover the same fields and the same defaults. A field set outside its list takes no part
// in the test. The remaining kinds are built member by member, with no list. The last two
// functions decide whether a purged transcription falls in a month that a given set of keys
// covers.
const QString defaultColour = QStringLiteral("default");

// Each kind's carried-over fields, once: `f(field, value)` copies or compares. The values
// are those an older document's missing members stand for.
template <typename R, typename F>
void promptFields(R& r, const PromptDTO& e, F&& f)
{
    f(r.name, e.name);
    f(r.prompt, e.prompt);
    f(r.isPinned, e.isPinned);
    // An entry without this member counts as not trashed: it equals a record whose flag is false,
    // and differs from one whose flag is true.
    f(r.isTrashed, e.isTrashed.value_or(false));
    f(r.icon, e.icon);
    f(r.emoji, e.emoji);
    f(r.iconForegroundColorRaw, e.iconForegroundColorRaw);
    f(r.iconBackgroundColorRaw, e.iconBackgroundColorRaw);
}

// Unlike the prompts' list, this one holds `sortOrder`, so moving a mode counts as a change.
// `aiProviderRaw`, `aiModel` and `promptTemplate` are left out: makeMode sets them, while a later
// copy or comparison ignores them.
template <typename R, typename F>
void modeFields(R& r, const ModeDTO& e, F&& f)
{
    f(r.name, e.name);
    f(r.icon, e.icon);
    f(r.emoji, e.emoji);
    // The default is applied before the visitor sees the value, so a missing colour is both
    // written as "default" and found equal to a record that already holds "default".
    f(r.iconForegroundColorRaw, e.iconForegroundColorRaw.value_or(defaultColour));
    f(r.iconBackgroundColorRaw, e.iconBackgroundColorRaw.value_or(defaultColour));
    f(r.transcriptionProviderRaw, e.transcriptionProviderRaw);
    f(r.transcriptionModel, e.transcriptionModel);
    f(r.enableAIEnhancement, e.enableAIEnhancement);
    f(r.aiOverrideProviderRaw, e.aiOverrideProviderRaw);
    f(r.aiOverrideModel, e.aiOverrideModel);
    f(r.promptPresetID, e.promptPresetID);
    f(r.language, e.language);
    f(r.trimSilence, e.trimSilence);
    f(r.liveTranscription, e.liveTranscription);
    f(r.nemotronChunkMs, e.nemotronChunkMs);
    // The missing-value defaults differ: the two dictionary options fall back to true, the two
    // insertion options below to false. Changing one alters what an older entry writes and also
    // whether it reads as a change.
    f(r.sendsDictionaryBias, e.sendsDictionaryBias.value_or(true));
    f(r.appliesDictionaryReplacements, e.appliesDictionaryReplacements.value_or(true));
    f(r.sendsReturnAfterInsert, e.sendsReturnAfterInsert.value_or(false));
    f(r.liveInsertsDirectly, e.liveInsertsDirectly.value_or(false));
    f(r.sortOrder, e.sortOrder);
}

template <typename R, typename F>
void noteFields(R& r, const NoteDTO& e, F&& f)
{
    f(r.title, e.title);
    f(r.content, e.content);
    f(r.isFavorite, e.isFavorite);
    f(r.recordingModeID, e.recordingModeID);
    f(r.assistantTranscriptJSON, e.assistantTranscriptJSON);
    f(r.contentBeforeTransform, e.contentBeforeTransform);
    f(r.contentBeforeTransformDate, e.contentBeforeTransformDate);
    f(r.contentAfterTransform, e.contentAfterTransform);
}

// Usage count, last use and origin are not listed, so a term that has merely been used more often
// does not compare as edited.
template <typename R, typename F>
void dictionaryFields(R& r, const DictionaryDTO& e, F&& f)
{
    f(r.term, e.term);
    f(r.pronunciationsRaw, e.pronunciationsRaw);
    f(r.replacement, e.replacement);
    f(r.scopesRaw, e.scopesRaw);
    f(r.isPinned, e.isPinned);
    f(r.note, e.note);
}

// Holds no state, so a temporary can be passed to a field list, where it is a named parameter and
// can be called once per field.
struct Assign {
    template <typename A, typename B>
    void operator()(A& field, const B& value) const
    {
        field = value;
    }
};

// Gathers one verdict over a whole list: `same` starts true, and after the first difference stays
// false. The later fields are still visited, but their values are no longer compared.
struct Compare {
    bool same = true;
    template <typename A, typename B>
    void operator()(const A& field, const B& value)
    {
        same = same && field == value;
    }
};

template <typename R, typename E, typename Visit>
bool compare(const R& record, const E& entry, Visit visit)
{
    Compare c;
    // The visitor must take `c` by reference; a copy would collect the differences and leave
    // `same` true here. The record is const, and the list's `R` is deduced as const with it, so
    // one template serves reading and writing.
    visit(record, entry, c);
    return c.same;
}

// The stamp of an edit, written as the entry carries it (empty when it has none).
template <typename R, typename E>
void stamp(R& r, const E& e, const QDateTime& updatedAt)
{
    // Used for new records. The copy functions don't call this, so an existing record keeps its
    // id, dates and last editing device unless their caller sets them.
    r.id = e.id;
    r.createdAt = e.createdAt;
    r.updatedAt = updatedAt;
    r.lastEditedDeviceID = e.lastEditedDeviceID.value_or(QString());
    r.lastEditedDeviceName = e.lastEditedDeviceName.value_or(QString());
}

} // namespace

std::shared_ptr<PromptPreset> DataBackup::makePrompt(const PromptDTO& e)
{
    // The sort order enters through the constructor because the prompts' list lacks it: reordering
    // alone is not a change, and copyPromptFields leaves the record's place as it is.
    auto r = std::make_shared<PromptPreset>(e.name, e.prompt, e.sortOrder);
    // An entry with no edit date is taken as last edited when it was created.
    stamp(*r, e, e.updatedAt.value_or(e.createdAt));
    promptFields(*r, e, Assign());
    r->trashedAt = e.trashedAt;
    return r;
}

std::shared_ptr<TranscriptionMode> DataBackup::makeMode(const ModeDTO& e)
{
    auto r = std::make_shared<TranscriptionMode>();
    stamp(*r, e, e.updatedAt.value_or(e.createdAt));
    modeFields(*r, e, Assign());
    r->aiProviderRaw = e.aiProviderRaw;
    r->aiModel = e.aiModel;
    r->promptTemplate = e.promptTemplate;
    return r;
}

std::shared_ptr<Note> DataBackup::makeNote(const NoteDTO& e)
{
    auto r = std::make_shared<Note>(e.title, e.content, e.isFavorite);
    stamp(*r, e, e.updatedAt);
    noteFields(*r, e, Assign());
    return r;
}

std::shared_ptr<DictionaryEntry> DataBackup::makeDictionaryEntry(const DictionaryDTO& e)
{
    auto r = std::make_shared<DictionaryEntry>();
    stamp(*r, e, e.updatedAt.value_or(e.createdAt));
    dictionaryFields(*r, e, Assign());
    r->usageCount = e.usageCount;
    r->lastUsedAt = e.lastUsedAt;
    // An entry that carries no origin is recorded as "user".
    r->origin = e.origin.value_or(QStringLiteral("user"));
    return r;
}

std::shared_ptr<Transcription> DataBackup::makeTranscription(const TranscriptionDTO& e)
{
    auto r = std::make_shared<Transcription>();
    r->id = e.id;
    r->text = e.text;
    r->createdAt = e.createdAt;
    r->duration = e.duration;
    r->modeName = e.modeName;
    r->transcriptionProvider = e.transcriptionProvider;
    r->transcriptionModel = e.transcriptionModel;
    r->enhancedByAI = e.enhancedByAI;
    r->isCloudStarred = e.isCloudStarred;
    r->rawWhisperText = e.rawWhisperText;
    r->afterReplacementsText = e.afterReplacementsText;
    r->aiOutputText = e.aiOutputText;
    r->userEditedText = e.userEditedText;
    r->analyzedAt = e.analyzedAt;
    r->aiFixCount = e.aiFixCount;
    r->categoryRaw = e.categoryRaw;
    r->purgedAt = e.purgedAt;
    r->storedWordCount = e.storedWordCount;
    r->storedCharCount = e.storedCharCount;
    r->wasMadeOffline = e.wasMadeOffline.value_or(false);
    r->transcriptionSeconds = e.transcriptionSeconds;
    r->aiSeconds = e.aiSeconds;
    r->transcriptionCostUSD = e.transcriptionCostUSD;
    r->aiCostUSD = e.aiCostUSD;
    r->fallbackTranscriptionModelUsed = e.fallbackTranscriptionModelUsed;
    r->pendingRetryMetaJSON = e.pendingRetryMetaJSON;
    r->textBeforeTransform = e.textBeforeTransform;
    r->textAfterTransform = e.textAfterTransform;
    r->textTransformDate = e.textTransformDate;
    return r;
}

std::shared_ptr<LearningSuggestion> DataBackup::makeLearningSuggestion(const LearningDTO& e)
{
    auto r = std::make_shared<LearningSuggestion>();
    r->id = e.id;
    r->createdAt = e.createdAt;
    r->kindRaw = e.kindRaw;
    r->title = e.title;
    r->rationale = e.rationale;
    r->suggestedTerm = e.suggestedTerm;
    r->suggestedPronunciationsRaw = e.suggestedPronunciationsRaw;
    r->suggestedReplacement = e.suggestedReplacement;
    r->suggestedScopesRaw = e.suggestedScopesRaw;
    r->suggestedPromptText = e.suggestedPromptText;
    r->statusRaw = e.statusRaw;
    r->reviewedAt = e.reviewedAt;
    r->appliedToPresetID = e.appliedToPresetID;
    return r;
}

std::shared_ptr<APIUsageRecord> DataBackup::makeUsageRecord(const UsageDTO& e)
{
    auto r = std::make_shared<APIUsageRecord>();
    r->id = e.id;
    r->date = e.date;
    r->providerRaw = e.providerRaw;
    r->model = e.model;
    r->kindRaw = e.kindRaw;
    r->inputTokens = e.inputTokens;
    r->outputTokens = e.outputTokens;
    r->audioSeconds = e.audioSeconds;
    r->costUSD = e.costUSD;
    return r;
}

std::shared_ptr<TransformationStat> DataBackup::makeTransformationStat(const TransformStatDTO& e)
{
    // The creation date goes in through the constructor; the id is then replaced by the entry's,
    // so the record keeps the identity it has in the document.
    auto r = std::make_shared<TransformationStat>(e.fixCount, e.wordCount, e.source, e.createdAt);
    r->id = e.id;
    return r;
}

std::shared_ptr<MonthlyStatsBucket> DataBackup::makeMonthlyBucket(const MonthlyBucketDTO& e)
{
    auto r = std::make_shared<MonthlyStatsBucket>(e.year, e.month);
    r->id = e.id;
    r->count = e.count;
    r->words = e.words;
    r->characters = e.characters;
    r->durationSeconds = e.durationSeconds;
    r->aiFixCount = e.aiFixCount;
    r->enhancedCount = e.enhancedCount;
    r->offlineCount = e.offlineCount;
    r->sentToComputersCount = e.sentToComputersCount;
    // Missing from the entry, the count becomes 0.
    r->fallbackCount = e.fallbackCount.value_or(0);
    r->longestWords = e.longestWords;
    r->longestDate = e.longestDate;
    r->modeCountsJSON = e.modeCountsJSON;
    r->categoryCountsJSON = e.categoryCountsJSON;
    r->weekdayCountsJSON = e.weekdayCountsJSON;
    r->updatedAt = e.updatedAt;
    return r;
}

std::shared_ptr<DailyUsageBucket> DataBackup::makeDailyUsageBucket(const DailyUsageBucketDTO& e)
{
    auto r = std::make_shared<DailyUsageBucket>(e.year, e.month, e.day);
    r->id = e.id;
    r->callCount = e.callCount;
    r->inputTokens = e.inputTokens;
    r->outputTokens = e.outputTokens;
    r->audioSeconds = e.audioSeconds;
    r->costUSD = e.costUSD;
    r->byModelJSON = e.byModelJSON;
    r->updatedAt = e.updatedAt;
    return r;
}

void DataBackup::copyPromptFields(PromptPreset& record, const PromptDTO& entry)
{
    promptFields(record, entry, Assign());
    // Copied, though the test of change leaves it out: it follows `isTrashed`.
    record.trashedAt = entry.trashedAt;
}

void DataBackup::copyModeFields(TranscriptionMode& record, const ModeDTO& entry)
{
    modeFields(record, entry, Assign());
}
void DataBackup::copyNoteFields(Note& record, const NoteDTO& entry)
{
    noteFields(record, entry, Assign());
}
// Overwrites the listed fields only: the record keeps its own usage count, last use and origin.
void DataBackup::copyDictionaryFields(DictionaryEntry& record, const DictionaryDTO& entry)
{
    dictionaryFields(record, entry, Assign());
}

// True when every listed field matches, with missing members read as their defaults. A different
// `trashedAt` or `sortOrder` still gives true.
bool DataBackup::sameFields(const PromptPreset& record, const PromptDTO& entry)
{
    // A function template can't be passed as an argument by itself, so a generic lambda wraps it;
    // `auto& f` lets the verdict reach the caller's Compare.
    return compare(record, entry, [](const auto& r, const auto& e, auto& f) { promptFields(r, e, f); });
}

bool DataBackup::sameFields(const TranscriptionMode& record, const ModeDTO& entry)
{
    return compare(record, entry, [](const auto& r, const auto& e, auto& f) { modeFields(r, e, f); });
}

bool DataBackup::sameFields(const Note& record, const NoteDTO& entry)
{
    return compare(record, entry, [](const auto& r, const auto& e, auto& f) { noteFields(r, e, f); });
}

bool DataBackup::sameFields(const DictionaryEntry& record, const DictionaryDTO& entry)
{
    return compare(record, entry, [](const auto& r, const auto& e, auto& f) { dictionaryFields(r, e, f); });
}

QString DataBackup::monthKey(const MonthlyStatsBucket& bucket)
{
    // The month is not padded: year 2024 and month 3 give "2024-3". isCoveredPurgedTranscription
    // builds its key in the same form, and changing one without the other would make the lookups
    // miss.
    return QStringLiteral("%1-%2").arg(bucket.year).arg(bucket.month);
}

// Expects `monthKeys` in the form monthKey returns. All three conditions must hold: the entry was
// purged, the purge came before the cutoff, and the month of its creation is in the set.
bool DataBackup::isCoveredPurgedTranscription(const TranscriptionDTO& entry, const QDateTime& cutoff,
                                              const QSet<QString>& monthKeys)
{
    // The optional is tested before it is read. The comparison is strict, so an entry purged
    // exactly at the cutoff is not covered.
    if (!entry.purgedAt || !(*entry.purgedAt < cutoff))
        return false;
    // The month is that of this computer's local time: an entry created on 31 January at 23:30 UTC
    // gives month 2 in a zone one hour ahead.
    const QDate created = entry.createdAt.toLocalTime().date();
    // An invalid creation date gives "0-0", which matches only if the set holds that very key.
    const QString key = QStringLiteral("%1-%2")
                            .arg(created.isValid() ? created.year() : 0)
                            .arg(created.isValid() ? created.month() : 0);
    return monthKeys.contains(key);
}

} // namespace tirn
