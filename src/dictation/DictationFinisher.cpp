/*
 * Turns a recording or a live text into the final text and saves the result. transcribe fills an
 * Outcome with the raw text and the text after replacements, rewrite may then replace its final
 * text with the language model's answer, and keep stores the record made or updated from it. Each
 * step takes the Outcome as the one before left it, so a rewrite that does not succeed still
 * leaves a usable text. transformSelection is a shorter way through the same language model, with
 * no Outcome and no record.
 */
#include "dictation/DictationFinisher.h"

#include "ai/AIModelResolver.h"
#include "ai/CategorizationManager.h"
#include "ai/LanguageModelClient.h"
#include "ai/PostProcessMetaParser.h"
#include "ai/PostProcessPrompt.h"
#include "base/DebugLog.h"
#include "base/TextCounting.h"
#include "base/UserWaits.h"
#include "core/DictionaryInjector.h"
#include "core/StatsSnapshot.h"
#include "dictation/DictationTextSupport.h"
#include "model/Transcription.h"
#include "model/TranscriptionCategory.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/RecordWrites.h"
#include "speech/TranscriptionManager.h"

namespace tirn {

namespace {

const QString flowTag = QStringLiteral("FLOW");

} // namespace

DictationFinisher::DictationFinisher(TranscriptionManager& speech, LanguageModelClient* languageModel)
    : m_speech(speech), m_languageModel(languageModel)
{
}

// A live text counts as given even when it is empty: the audio file is then left blank and
// transcribe does not call the speech service.
DictationFinisher::Speech DictationFinisher::Speech::forMode(const TranscriptionMode& mode, const QString& audioFile,
                                                             std::optional<QString> liveText)
{
    Speech speech;
    speech.audioFile = liveText ? QString() : audioFile;
    speech.liveText = std::move(liveText);
    speech.provider = mode.transcriptionProvider();
    speech.model = mode.transcriptionModel;
    speech.language = mode.language;
    speech.trimSilence = mode.trimSilence;
    // Without a value in the mode, chunkMs stays unset instead of becoming zero.
    if (mode.nemotronChunkMs)
        speech.chunkMs = int(*mode.nemotronChunkMs);
    speech.sendsDictionaryBias = mode.sendsDictionaryBias;
    speech.appliesDictionaryReplacements = mode.appliesDictionaryReplacements;
    return speech;
}

bool DictationFinisher::Speech::uploadsRecordingAsIs() const
{
    // Any one of the three rules it out: a live text has no recording to send, an on-device
    // provider uploads nothing, and trimming changes the audio first.
    return !liveText && !transcription_provider::isOnDevice(provider) && !trimSilence;
}

DictationFinisher::Rewrite DictationFinisher::Rewrite::forMode(const TranscriptionMode& mode,
                                                               const QString& instruction)
{
    Rewrite rewrite;
    rewrite.provider = AIModelResolver::provider(mode);
    rewrite.model = AIModelResolver::model(mode);
    rewrite.instruction = instruction;
    // Only a mode with enhancement off gets the stand-by instruction; a mode with it on keeps a
    // blank instruction as it is.
    if (!mode.enableAIEnhancement && instruction.trimmed().isEmpty())
        rewrite.instruction = PostProcessPrompt::difficultAudioInstruction();
    rewrite.onlyWithKey = !mode.enableAIEnhancement;
    return rewrite;
}

// The shared support stays alive across the wait because the coroutine holds its own pointer. For
// a live text the transcription's time and cost stay unset, which is not the same as zero.
QCoro::Task<Expected<DictationFinisher::Outcome, Failure>> DictationFinisher::transcribe(
    Speech speech, std::shared_ptr<const DictationTextSupport> support)
{
    Outcome outcome;
    if (speech.liveText) {
        outcome.raw = *speech.liveText;
    } else {
        std::optional<QString> prompt;
        std::vector<DictionaryInjector::VocabularyTerm> terms;
        // An empty bias leaves the prompt unset, yet the vocabulary terms still go along; with the
        // bias turned off, neither is sent.
        if (speech.sendsDictionaryBias) {
            if (!support->whisperBias.isEmpty())
                prompt = support->whisperBias;
            terms = support->vocabularyTerms;
        }
        const CancellationToken never;
        // A question about the vendor on screen meanwhile is the user's time, not the vendor's.
        const UserWaits::Stopwatch clock;
        QCoro::Task<Expected<QString, Failure>> transcribing =
            m_speech.transcribe(speech.audioFile, speech.provider, speech.model, speech.language, prompt, terms,
                                speech.trimSilence, speech.chunkMs, never);
        const Expected<QString, Failure> transcript = co_await transcribing;
        if (!transcript)
            co_return unexpected(transcript.error());
        // Only a vendor's or engine's transcript is trimmed here; a live text is taken with its
        // spaces.
        outcome.raw = transcript->trimmed();
        outcome.transcriptionSeconds = clock.seconds();
        outcome.transcriptionCostUSD = m_speech.lastCostUSD();
    }
    outcome.afterReplacements = speech.appliesDictionaryReplacements
        ? DictionaryInjector::applyReplacements(outcome.raw, support->entries)
        : outcome.raw;
    // The final text starts as the replaced transcript, which is what lets rewrite return early
    // without losing anything.
    outcome.text = outcome.afterReplacements;
    co_return outcome;
}

// Works on its own copy of the outcome and sets the final text only after a usable answer. Every
// earlier return therefore hands back the transcript, with rewriteFailure or rewriteWasEmpty
// telling the last two cases apart.
QCoro::Task<DictationFinisher::Outcome> DictationFinisher::rewrite(Outcome outcome, Rewrite rewrite,
                                                                   std::shared_ptr<const DictationTextSupport> support)
{
    if (!m_languageModel)
        co_return outcome;
    if (rewrite.onlyWithKey) {
        QCoro::Task<bool> checking = m_languageModel->hasKey(rewrite.provider);
        const bool reachable = co_await checking;
        // The model is tested again because it is not owned and may have been destroyed during the
        // wait, which clears the QPointer.
        if (!reachable || !m_languageModel)
            co_return outcome;
    }
    const UserWaits::Stopwatch aiClock;
    // The model is given the text after the replacements, not the raw one, so the user's
    // corrections are already in it.
    const QList<ChatMessage> messages = PostProcessPrompt::turns(rewrite.instruction, outcome.afterReplacements);
    const std::optional<QString> system = support->rewriteSystemText();
    QCoro::Task<Expected<QString, Failure>> sending =
        m_languageModel->send(messages, rewrite.model, system, PostProcessPrompt::maxTokens, rewrite.provider);
    const Expected<QString, Failure> answer = co_await sending;
    if (!answer) {
        // A failed request leaves aiSeconds and aiCostUSD unset, since they are filled in only
        // below.
        outcome.rewriteFailure = answer.error();
        co_return outcome;
    }

    outcome.aiSeconds = aiClock.seconds();
    // The model may have gone while the answer was awaited; its cost is then unknown, but the
    // answer is still used.
    outcome.aiCostUSD = m_languageModel ? m_languageModel->lastCostUSD() : std::nullopt;
    const PostProcessMetaParser::Result parsed = PostProcessMetaParser::parse(*answer);
    debugLog(QStringLiteral("APP IA: ") + ai_provider::rawValue(rewrite.provider) + QLatin1Char('/') + rewrite.model
                 + QStringLiteral(" en ") + QString::number(qint64(*outcome.aiSeconds * 1000))
                 + QStringLiteral(" ms — avant=")
                 + QString::number(text_counting::characters(outcome.afterReplacements))
                 + QStringLiteral(" car., après=") + QString::number(text_counting::characters(parsed.text))
                 + QStringLiteral(" car."),
             flowTag);
    // The time and cost set above stay in the outcome, as the request did take place, while
    // enhanced stays false and aiOutput unset.
    if (!PostProcessMetaParser::hasMeaningfulContent(parsed.text)) {
        outcome.rewriteWasEmpty = true;
        co_return outcome;
    }
    outcome.text = parsed.text;
    outcome.aiOutput = parsed.text;
    outcome.enhanced = true;
    outcome.fixes = parsed.fixes;
    // Without a category from the answer the field stays unset, and needsCategory then returns
    // true.
    if (parsed.category)
        outcome.category = transcription_category::rawValue(*parsed.category);
    co_return outcome;
}

// Unlike rewrite, this returns its failure to the caller, since there is no transcript to fall
// back on.
QCoro::Task<Expected<QString, Failure>> DictationFinisher::transformSelection(QString instruction, QString selection,
                                                                              AIProvider provider, QString model,
                                                                              DictionaryEntries entries)
{
    if (!m_languageModel)
        co_return unexpected(Failure(APIError::invalidResponse()));
    const QList<ChatMessage> messages = PostProcessPrompt::turns(instruction, selection);
    // Only the entries that fit: a selection is not a dictation, the overflow stays out.
    const QString vocabulary = DictionaryInjector::llmVocabularyBlock(entries, {});
    // An empty vocabulary block is passed as no vocabulary, not as an empty one.
    const std::optional<QString> system =
        PostProcessPrompt::systemText(vocabulary.isEmpty() ? std::nullopt : std::optional<QString>(vocabulary));
    QCoro::Task<Expected<QString, Failure>> sending =
        m_languageModel->send(messages, model, system, PostProcessPrompt::maxTokens, provider);
    const Expected<QString, Failure> answer = co_await sending;
    if (!answer)
        co_return unexpected(answer.error());
    // May be empty on success; the caller has to test for that before pasting.
    co_return PostProcessMetaParser::parse(*answer).text.trimmed();
}

bool DictationFinisher::Outcome::heardNothing() const
{
    // Judged on the text before the rewrite, so words the language model made up for a silent
    // recording do not count as heard.
    return !PostProcessMetaParser::hasMeaningfulContent(afterReplacements);
}

std::shared_ptr<Transcription> DictationFinisher::Outcome::makeRecord(double duration, const QString& modeName,
                                                                      const QString& providerRaw,
                                                                      const QString& model) const
{
    auto record = std::make_shared<Transcription>(text, duration, modeName, providerRaw, model, enhanced, false);
    // Goes through applyTo so that a new record and an existing one receive the same layers,
    // timings and costs.
    applyTo(*record);
    return record;
}

void DictationFinisher::Outcome::applyTo(Transcription& record) const
{
    record.text = text;
    record.rawWhisperText = raw;
    record.afterReplacementsText = afterReplacements;
    record.aiOutputText = aiOutput;
    record.enhancedByAI = enhanced;
    record.aiFixCount = fixes;
    record.categoryRaw = category;
    record.transcriptionSeconds = transcriptionSeconds;
    record.transcriptionCostUSD = transcriptionCostUSD;
    record.aiSeconds = aiSeconds;
    record.aiCostUSD = aiCostUSD;
    // Comes last, once every text layer has its final value.
    record.dropRedundantStageTexts();
}

bool DictationFinisher::keep(const std::shared_ptr<Transcription>& record, bool isNew,
                             const DictationTextSupport& support, ModelContext& context, bool needsCategory,
                             CategorizationManager* categorization)
{
    // The insertion and the usage counts come before the save so that one save carries both; an
    // existing record must not be inserted again.
    if (isNew)
        context.insert(record);
    DictionaryInjector::countUsage(record->text, support.entries);
    const Expected<SaveOutcome, StoreError> saved = context.save();
    if (!saved)
        debugLog(QStringLiteral("APP: dictée non enregistrée — ") + saved.error().localizedDescription(), flowTag);
    // The totals read the whole history off the main thread, once the dictation is in its files.
    ModelContainer& container = context.container();
    // The callback refers to the container, which must still exist when it runs.
    RecordWrites::whenWritten(container, record, &container,
                              [&container] { StatsSnapshot::requestRefresh(container); });
    if (needsCategory && categorization)
        categorization->autoClassifyIfNeeded();
    // An error and a save that succeeded without writing yet both give false, so the caller can
    // tell that the dictation is not on disk.
    return saved && *saved == SaveOutcome::written;
}

} // namespace tirn
