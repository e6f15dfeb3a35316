/*
 * Runs model rewrites of dictation texts, at most one at a time per dictation, and keeps what
 * comes back until it is collected. A start marks the identifier as running and launches the
 * coroutine, which awaits the rewrite, files the text or the failure under that identifier and
 * signals. The listener then takes the outcome and may hand its text back to be stored as the
 * final text. The running set and the outcome table are shared by these steps without a lock, so
 * they rely on staying on one thread.
 */
#include "ai/DictationTransformer.h"

#include "ai/AIModelResolver.h"
#include "ai/LanguageModelClient.h"
#include "ai/PostProcessMetaParser.h"
#include "ai/PostProcessPrompt.h"
#include "base/Detached.h"
#include "core/DictionaryInjector.h"
#include "model/DictionaryEntry.h"
#include "model/Transcription.h"
#include "model/store/ModelContext.h"

namespace tirn {

const std::array<DictationTransformer::QuickTransform, 4>& DictationTransformer::quickTransforms()
{
    static const std::array<QuickTransform, 4> list = {{
        {QStringLiteral("Corriger"),
         QStringLiteral("Corrige l'orthographe, la grammaire et la ponctuation. Ne change ni le sens ni le ton.")},
        {QStringLiteral("Reformuler"),
         QStringLiteral("Reformule ce texte pour qu'il soit plus clair et naturel, sans changer le sens.")},
        {QStringLiteral("Plus formel"), QStringLiteral("Réécris ce texte sur un ton professionnel et soigné.")},
        {QStringLiteral("Plus court"), QStringLiteral("Raccourcis ce texte en gardant l'essentiel.")},
    }};
    return list;
}

DictationTransformer::DictationTransformer(LanguageModelClient& claude, ModelContext& context, QObject* parent)
    : QObject(parent), m_claude(&claude), m_context(context)
{
}

bool DictationTransformer::start(const QUuid& dictationID, const QString& text, const QString& instruction)
{
    if (m_running.contains(dictationID))
        return false;
    // Marked before the signal and the launch, so a slot already sees the dictation as running and
    // a second start for it is refused.
    m_running.insert(dictationID);
    // A newer request replaces an outcome nobody took.
    m_outcomes.remove(dictationID);
    Q_EMIT transformingChanged(dictationID, true);
    launchDetached(this, [this, dictationID, text, instruction] { return run(dictationID, text, instruction); });
    return true;
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle after the first wait.
QCoro::Task<> DictationTransformer::run(QUuid dictationID, QString text, QString instruction)
{
    // Becomes null when this object is destroyed, so it can be tested after the wait without
    // touching any member.
    QPointer<DictationTransformer> self(this);
    QCoro::Task<Expected<QString, Failure>> request = rewrite(text, instruction);
    const Expected<QString, Failure> answer = co_await request;
    // The run's services may have gone while the model answered (the application quit).
    if (!self)
        co_return;
    // Cleared before the signals, so a slot reacting to them can start a new request for the same
    // dictation.
    m_running.remove(dictationID);
    // A successful but empty answer files nothing: listeners see the running state end and get no
    // outcomeReady.
    if (!answer)
        m_outcomes.insert(dictationID, Outcome{dictationID, answer.error().localizedDescription(), true});
    else if (!answer->isEmpty())
        m_outcomes.insert(dictationID, Outcome{dictationID, *answer, false});
    Q_EMIT transformingChanged(dictationID, false);
    // Looked up again because a slot of the signal above may already have taken the outcome.
    if (m_outcomes.contains(dictationID))
        Q_EMIT outcomeReady(dictationID);
}

QCoro::Task<Expected<QString, Failure>> DictationTransformer::rewrite(QString text, QString instruction)
{
    if (!m_claude)
        co_return unexpected(Failure(APIError::invalidResponse()));
    // A failed fetch is not fatal: the rewrite goes on with an empty dictionary.
    auto fetched = m_context.fetch<DictionaryEntry>();
    const DictionaryEntries entries = fetched ? std::move(*fetched) : DictionaryEntries{};
    const QString vocabulary = DictionaryInjector::llmVocabularyBlock(entries, {});
    const std::optional<QString> system =
        PostProcessPrompt::systemText(vocabulary.isEmpty() ? std::nullopt : std::optional<QString>(vocabulary));
    const QString model = AIModelResolver::model(AIFeature::postProcess);
    const AIProvider provider = AIModelResolver::provider(AIFeature::postProcess);
    QCoro::Task<Expected<QString, Failure>> sending = m_claude->send(PostProcessPrompt::turns(instruction, text), model,
                                                                     system, PostProcessPrompt::maxTokens, provider);
    const Expected<QString, Failure> answer = co_await sending;
    if (!answer)
        co_return unexpected(answer.error());
    const QString result = PostProcessMetaParser::parse(*answer).text.trimmed();
    co_return result;
}

std::optional<DictationTransformer::Outcome> DictationTransformer::takeOutcome(const QUuid& dictationID)
{
    const auto it = m_outcomes.find(dictationID);
    if (it == m_outcomes.end())
        return std::nullopt;
    // Copied out first, since erasing invalidates the iterator and the entry it points to.
    Outcome outcome = *it;
    m_outcomes.erase(it);
    return outcome;
}

bool DictationTransformer::replaceFinalText(const QUuid& dictationID, const QString& result)
{
    const auto dictation = m_context.fetchByID<Transcription>(dictationID);
    if (!dictation || dictation->isPurged())
        return false;
    // Must come before the assignment below, which overwrites the text that the earlier layers may
    // still depend on.
    dictation->backfillStageTexts();
    dictation->text = result;
    (void)m_context.save();
    return true;
}

} // namespace tirn
