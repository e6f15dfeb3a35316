/*
 * Keeps one dictation as a chain of texts (rawWhisperText, afterReplacementsText, aiOutputText,
 * text, userEditedText) and maps it to its stored columns. Absent stages are filled in by the
 * readers: spokenText picks the layer to count, aiText the rewritten one, and hasUserEdit compares
 * the edit with the layer it started from. dropRedundantStageTexts removes copies that the readers
 * can do without, and backfillStageTexts writes them out again. purgeContent takes the counts
 * before it empties the texts, and from then on wordCount and charCount answer from the stored
 * numbers.
 */
#include "model/Transcription.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/RandomUuid.h"
#include "base/TextCounting.h"

#include <QDir>

namespace tirn {

namespace {
// Whitespace alone counts as blank, so a layer holding "  \n" is passed over just like an empty
// one.
bool isBlank(const QString& s)
{
    return s.trimmed().isEmpty();
}
} // namespace

// Makes a fresh identity, a salt separate from it and the current time; the other fields start
// from their in-class initialisers or their types' own empty state.
Transcription::Transcription() : id(RandomUuid::make()), createdAt(Clock::now()), dedupSalt(RandomUuid::make())
{
}

// Delegates first, so that id, createdAt and dedupSalt are already made when the body runs. C++
// allows no further member initialisers beside a delegating call, hence the assignments. Fields
// without a parameter, such as userEditedText and purgedAt, keep their defaults.
Transcription::Transcription(const QString& text_, double duration_, const QString& modeName_,
                             const QString& transcriptionProvider_, const QString& transcriptionModel_,
                             bool enhancedByAI_, bool isCloudStarred_, std::optional<QString> rawWhisperText_,
                             std::optional<QString> afterReplacementsText_, std::optional<QString> aiOutputText_,
                             std::optional<qint64> aiFixCount_, std::optional<QString> categoryRaw_)
    : Transcription()
{
    text = text_;
    duration = duration_;
    modeName = modeName_;
    transcriptionProvider = transcriptionProvider_;
    transcriptionModel = transcriptionModel_;
    enhancedByAI = enhancedByAI_;
    isCloudStarred = isCloudStarred_;
    rawWhisperText = std::move(rawWhisperText_);
    afterReplacementsText = std::move(afterReplacementsText_);
    aiOutputText = std::move(aiOutputText_);
    aiFixCount = aiFixCount_;
    categoryRaw = std::move(categoryRaw_);
}

const RecordType& Transcription::recordType()
{
    using T = Transcription;
    // Built at the first call and kept for the life of the program. TypingSaves hands the address
    // of a record's type to its writing thread, so this must stay one lasting object and not
    // become a temporary.
    static const RecordType type = RecordType::define<T>(
        "Transcription",
        {
            column("id", &T::id, ColumnOption::indexed),
            column("text", &T::text, ColumnOption::searchable),
            column("createdAt", &T::createdAt, ColumnOption::indexed),
            column("duration", &T::duration),
            column("modeName", &T::modeName, ColumnOption::indexed),
            column("transcriptionProvider", &T::transcriptionProvider),
            column("transcriptionModel", &T::transcriptionModel),
            column("enhancedByAI", &T::enhancedByAI),
            column("isCloudStarred", &T::isCloudStarred),
            column("rawWhisperText", &T::rawWhisperText),
            column("afterReplacementsText", &T::afterReplacementsText),
            column("aiOutputText", &T::aiOutputText),
            column("userEditedText", &T::userEditedText),
            column("analyzedAt", &T::analyzedAt),
            column("aiFixCount", &T::aiFixCount),
            column("categoryRaw", &T::categoryRaw, ColumnOption::indexed),
            column("purgedAt", &T::purgedAt),
            column("storedWordCount", &T::storedWordCount),
            column("storedCharCount", &T::storedCharCount),
            column("offlinePendingAt", &T::offlinePendingAt, ColumnOption::indexed),
            column("wasMadeOffline", &T::wasMadeOffline),
            column("audioFileName", &T::audioFileName),
            column("wasSentToComputers", &T::wasSentToComputers),
            column("transcriptionSeconds", &T::transcriptionSeconds),
            column("aiSeconds", &T::aiSeconds),
            column("transcriptionCostUSD", &T::transcriptionCostUSD),
            column("aiCostUSD", &T::aiCostUSD),
            column("fallbackTranscriptionModelUsed", &T::fallbackTranscriptionModelUsed),
            column("pendingRetryMetaJSON", &T::pendingRetryMetaJSON),
            column("audioData", &T::audioData, ColumnOption::externalStorage),
            column("textBeforeTransform", &T::textBeforeTransform),
            column("textAfterTransform", &T::textAfterTransform),
            column("textTransformDate", &T::textTransformDate),
            column("dedupSalt", &T::dedupSalt),
        },
        // The history and the tray list live dictations newest first.
        {{QStringLiteral("purgedAt"), QStringLiteral("createdAt")},
         // The history's category chips: one category's live dictations newest first.
         {QStringLiteral("categoryRaw"), QStringLiteral("purgedAt"), QStringLiteral("createdAt")},
         // Everything the all-time totals add up, so that they never read the rows themselves.
         {QStringLiteral("wordCount"), QStringLiteral("charCount"), QStringLiteral("duration"),
          QStringLiteral("aiFixCount"), QStringLiteral("createdAt")},
         // Everything the statistics page reads of a dictation, so that its one pass never reads the texts.
         {QStringLiteral("createdAt"), QStringLiteral("wordCount"), QStringLiteral("storedWordCount"),
          QStringLiteral("duration"), QStringLiteral("enhancedByAI"), QStringLiteral("modeName"),
          QStringLiteral("categoryRaw"), QStringLiteral("purgedAt"), QStringLiteral("offlinePendingAt"),
          QStringLiteral("wasMadeOffline"), QStringLiteral("fallbackTranscriptionModelUsed"),
          QStringLiteral("transcriptionProvider"), QStringLiteral("transcriptionModel"),
          QStringLiteral("transcriptionSeconds")}},
        // The statistics add these up in SQL rather than counting every text again.
        {derived<T>("wordCount", text_counting::rulesVersion, ColumnType::integer,
                    [](const T& t) { return SqlValue(t.wordCount()); }),
         derived<T>("charCount", text_counting::rulesVersion, ColumnType::integer,
                    [](const T& t) { return SqlValue(t.charCount()); })});
    return type;
}

// The result depends on whether aiOutputText is set, not on whether it holds anything: a set but
// empty output is returned as it is. After a purge, a record with enhancedByAI still set therefore
// gives an empty string and not nullopt.
std::optional<QString> Transcription::aiText() const
{
    if (aiOutputText)
        return aiOutputText;
    // A rewritten dictation may have had its aiOutputText dropped for being equal to text, so text
    // stands in for it.
    if (enhancedByAI)
        return text;
    return std::nullopt;
}

// An absent or empty edit counts as no edit, so a purged record, whose edit is reset, reports
// false.
bool Transcription::hasUserEdit() const
{
    if (!userEditedText || userEditedText->isEmpty())
        return false;
    // The edit is compared with the latest layer there is: the AI text, else the text after
    // replacements, else the original. With no AI, "bonjour" after replacements and "Bonjour" as
    // the edit, the answer is true.
    const QString base = aiText() ? *aiText() : (afterReplacementsText ? *afterReplacementsText : originalText());
    // Canonically equivalent texts (é as one code point or as e + accent) are the same text.
    return userEditedText->normalized(QString::NormalizationForm_C) != base.normalized(QString::NormalizationForm_C);
}

// Walks the layers from the earliest on and skips blank ones: raw "  " with "hello" after
// replacements gives "hello". The last resort, text, is returned even when it is blank.
QString Transcription::spokenText() const
{
    if (rawWhisperText && !isBlank(*rawWhisperText))
        return *rawWhisperText;
    if (afterReplacementsText && !isBlank(*afterReplacementsText))
        return *afterReplacementsText;
    return text;
}

// A stored 0 is still a set value and is returned as 0; only an unset count leads to counting the
// text. The derived wordCount column is filled through this method, so it too keeps its number
// after a purge.
qint64 Transcription::wordCount() const
{
    return storedWordCount ? *storedWordCount : text_counting::words(spokenText());
}

// Follows the same rule as wordCount, over the same layer, so both numbers describe one text.
qint64 Transcription::charCount() const
{
    return storedCharCount ? *storedCharCount : text_counting::characters(spokenText());
}

std::optional<QString> Transcription::safeAudioFileName() const
{
    // Two dots are refused anywhere in the name, so "take..2.wav" is turned down as well as a path
    // that climbs.
    if (!audioFileName || !AppPaths::isBareFileName(*audioFileName) || audioFileName->contains(QStringLiteral("..")))
        return std::nullopt;
    for (const QChar c : *audioFileName) {
        // Refuses the codes 0x00 to 0x1F and 0x7F: a line feed (0x0A) fails, while a space (0x20)
        // passes.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
    }
    return audioFileName;
}

std::optional<QString> Transcription::audioFilePath(const QString& archiveDir) const
{
    const auto name = safeAudioFileName();
    // QDir reads an empty path as the working directory, so without this test an unset archive
    // would give a path there. The name must be checked first because QDir::filePath returns an
    // absolute name unchanged, outside the archive. Whether the file exists is not looked at.
    if (!name || archiveDir.isEmpty())
        return std::nullopt;
    return QDir(archiveDir).filePath(*name);
}

void Transcription::purgeContent(const QString& sourceLabel, const QString& callingFile)
{
    // The silent form makes the same test, but it is needed here too, or a second call would log a
    // purge that does not take place.
    if (purgedAt)
        return;
    debugLog(QStringLiteral("purgeContent(%1) depuis %2 → %3")
                 .arg(id.toString(QUuid::WithoutBraces).toUpper(), callingFile, sourceLabel),
             QStringLiteral("PURGE"));
    purgeContent();
}

void Transcription::purgeContent()
{
    if (purgedAt)
        return;
    // The spoken text has to be copied before the layers are emptied, or both counts would be
    // taken from nothing. They are counted afresh from it, so a count stored earlier is replaced.
    const QString spoken = spokenText();
    storedWordCount = text_counting::words(spoken);
    storedCharCount = text_counting::characters(spoken);
    text.clear();
    rawWhisperText.reset();
    afterReplacementsText.reset();
    aiOutputText.reset();
    userEditedText.reset();
    textBeforeTransform.reset();
    textAfterTransform.reset();
    textTransformDate.reset();
    audioData.reset();
    pendingRetryMetaJSON.reset();
    // The date is what both forms test to recognise a purged record. Without it a second call
    // would count the emptied texts and overwrite the kept numbers.
    purgedAt = Clock::now();
}

// The order matters: the text after replacements goes before the raw text, whose removal depends
// on its absence. With "hi" in both of these and "Hi!" as text, only the former goes; with "hi" in
// all three, both go.
void Transcription::dropRedundantStageTexts()
{
    if (aiOutputText && *aiOutputText == text)
        aiOutputText.reset();
    if (afterReplacementsText && *afterReplacementsText == rawWhisperText.value_or(text))
        afterReplacementsText.reset();
    // A remaining afterReplacementsText keeps the raw text in place, since spokenText would
    // otherwise move on to it. With raw and text "a b" and "a c" after replacements, dropping the
    // raw text would change the counted layer to "a c".
    if (rawWhisperText && *rawWhisperText == text && !afterReplacementsText)
        rawWhisperText.reset();
}

// Fills only unset stages; one that is set but empty stays empty. The raw text comes first because
// the next stage copies it: with only text "hi" set, both become "hi". The AI stage is filled only
// when enhancedByAI is set, so a plain dictation does not appear rewritten.
void Transcription::backfillStageTexts()
{
    if (!rawWhisperText)
        rawWhisperText = text;
    if (!afterReplacementsText)
        afterReplacementsText = rawWhisperText;
    if (enhancedByAI && !aiOutputText)
        aiOutputText = text;
}

} // namespace tirn
