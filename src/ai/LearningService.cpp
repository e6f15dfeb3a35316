/*
 * Runs one learning analysis at a time over hand-corrected dictations and records the user's
 * verdict on the suggestions. analyze() raises the running flag and launches the runAnalysis()
 * coroutine, which reads the store, hands everything to the analyzer and reports through finish(),
 * where the flag drops and the message is set. accept() and refuse() stand apart from that cycle:
 * they change one suggestion and save the same store context.
 */
#include "ai/LearningService.h"

#include "ai/AIModelResolver.h"
#include "ai/LanguageModelClient.h"
#include "ai/LearningAnalyzer.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "core/SharedDefaults.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/PromptPreset.h"
#include "model/SyncEditable.h"
#include "model/Transcription.h"
#include "model/store/ModelContext.h"

namespace tirn {

LearningService::LearningService(LanguageModelClient& claude, ModelContext& context, QObject* parent)
    : QObject(parent), m_claude(&claude), m_context(context)
{
}

// Defined here, where LearningAnalyzer is a complete type: the header only forward-declares it,
// and the unique_ptr member cannot delete an incomplete type.
LearningService::~LearningService() = default;

FetchDescriptor<Transcription> LearningService::correctedNotAnalyzed()
{
    // No limit is set here: with 45 matching dictations all 45 are fetched, and the analyzer is
    // given caseLimit (30) to cut them.
    FetchDescriptor<Transcription> d;
    d.where = {ColumnMatch::isNull(QStringLiteral("analyzedAt")), ColumnMatch::isNull(QStringLiteral("purgedAt")),
               ColumnMatch::isNotNull(QStringLiteral("userEditedText"))};
    return d;
}

void LearningService::analyze()
{
    if (m_isAnalyzing)
        return;
    // Raised before the launch, so a second call, even one made from a slot of stateChanged,
    // returns at the check above.
    m_isAnalyzing = true;
    m_analysisMessage.reset();
    Q_EMIT stateChanged();
    launchDetached(this, [this] { return runAnalysis(); });
}

QCoro::Task<> LearningService::runAnalysis()
{
    m_isAnalyzing = true;
    if (!m_analyzer)
        m_analyzer = std::make_unique<LearningAnalyzer>(m_claude.data());
    auto corrected = m_context.fetch(correctedNotAnalyzed());
    std::vector<std::shared_ptr<Transcription>> dictations = corrected ? std::move(*corrected) : decltype(dictations){};
    if (dictations.empty()) {
        finish(QStringLiteral("Rien à analyser — corrige d'abord des dictées."));
        co_return;
    }
    // Dictionary and prompts only accompany the dictations: if either fetch fails, an empty list
    // takes its place and the analysis goes on.
    auto entries = m_context.fetch<DictionaryEntry>();
    FetchDescriptor<PromptPreset> kept;
    kept.where = {ColumnMatch::equal(QStringLiteral("isTrashed"), false)};
    auto presets = m_context.fetch(kept);
    const AIProvider provider = AIModelResolver::provider(AIFeature::learning);
    const QString model = AIModelResolver::model(AIFeature::learning);
    const bool scrub = SharedDefaults::boolean(SharedDefaultsKey::learningPrivacyScrub).value_or(true);
    QCoro::Task<Expected<int, Failure>> analysis = m_analyzer->analyze(
        std::move(dictations), provider, model,
        entries ? std::move(*entries) : std::vector<std::shared_ptr<DictionaryEntry>>{},
        presets ? std::move(*presets) : std::vector<std::shared_ptr<PromptPreset>>{}, caseLimit, scrub, &m_context);
    // The service may be destroyed while the model call is pending, so this guard is tested after
    // the wait, before finish() touches a member.
    QPointer<LearningService> self(this);
    const Expected<int, Failure> added = co_await analysis;
    if (!self)
        co_return;
    if (!added)
        finish(added.error().localizedDescription());
    else if (*added > 0)
        finish(QStringLiteral("%1 suggestion(s) à examiner.").arg(*added));
    else
        finish(QStringLiteral("Aucune nouvelle suggestion."));
}

void LearningService::finish(const QString& message)
{
    // Message and flag are both final before the signal, so a slot that reads them sees the
    // finished state and may start the next analysis.
    m_analysisMessage = message;
    m_isAnalyzing = false;
    Q_EMIT stateChanged();
}

void LearningService::accept(LearningSuggestion& suggestion)
{
    if (suggestion.kind() == LearningSuggestion::Kind::newEntry) {
        const QString term = DictionaryEntry::trimmedForm(suggestion.suggestedTerm.value_or(QString()));
        // refuse() sets the status and saves by itself, so returning here keeps the accepted
        // status below from overwriting it.
        if (term.isEmpty()) {
            refuse(suggestion);
            return;
        }
        QStringList pronunciations;
        for (const QString& piece :
             suggestion.suggestedPronunciationsRaw.value_or(QString()).split(QLatin1Char(','), Qt::SkipEmptyParts))
            pronunciations << DictionaryEntry::trimmedForm(piece);
        const QString replacement = DictionaryEntry::trimmedForm(suggestion.suggestedReplacement.value_or(QString()));
        const qint64 scopes =
            suggestion.suggestedScopesRaw != 0 ? suggestion.suggestedScopesRaw : DictionaryScope::defaultScopes;
        auto entry = std::make_shared<DictionaryEntry>(
            term, QStringList{}, replacement.isEmpty() ? std::nullopt : std::optional<QString>(replacement), scopes,
            false, std::nullopt, QStringLiteral("ai"));
        entry->setPronunciations(pronunciations);
        markEdited(*entry);
        m_context.insert(entry);
    } else {
        suggestion.kindRaw = LearningSuggestion::rawValue(LearningSuggestion::Kind::styleRule);
    }
    // Both kinds arrive here, so the new entry or the changed kind is saved together with the
    // accepted status.
    suggestion.statusRaw = LearningSuggestion::rawValue(LearningSuggestion::Status::accepted);
    suggestion.reviewedAt = Clock::now();
    (void)m_context.save();
}

void LearningService::refuse(LearningSuggestion& suggestion)
{
    suggestion.statusRaw = LearningSuggestion::rawValue(LearningSuggestion::Status::rejected);
    suggestion.reviewedAt = Clock::now();
    (void)m_context.save();
}

} // namespace tirn
