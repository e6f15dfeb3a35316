/*
 * Gathers from the store what speech recognition and rewriting need to know about the user's words
 * and style. `build` fetches the dictionary once and derives both the speech prompt and the term
 * list from it; the two block methods then work on the stored fields alone, without going back to
 * the store.
 */
#include "dictation/DictationTextSupport.h"

#include "ai/PostProcessPrompt.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/store/ModelContext.h"

namespace tirn {

DictationTextSupport DictationTextSupport::build(ModelContext& context, bool withStyle)
{
    DictationTextSupport support;
    support.entries = fetchEntries(context);
    DictionaryInjector::VocabularyPrompt prompt =
        DictionaryInjector::vocabularyPrompt(support.entries, DictionaryInjector::speechPromptTokenBudget);
    support.whisperBias = prompt.prompt;
    support.overflow = std::move(prompt.overflow);
    // Chosen from all the entries, including those that overflowed the prompt, and under limits of
    // its own.
    support.vocabularyTerms =
        DictionaryInjector::selectTerms(DictionaryInjector::candidates(support.entries), DictionaryInjector::maxTerms,
                                        DictionaryInjector::termLengthLimit, DictionaryInjector::maxWordsPerTerm,
                                        DictionaryInjector::forbiddenCharacters());
    if (withStyle)
        support.styleBlock = fetchStyleBlock(context);
    return support;
}

DictionaryEntries DictationTextSupport::fetchEntries(ModelContext& context)
{
    auto fetched = context.fetch<DictionaryEntry>();
    return fetched ? std::move(*fetched) : DictionaryEntries{};
}

QString DictationTextSupport::fetchStyleBlock(ModelContext& context)
{
    auto fetched = context.fetch<LearningSuggestion>();
    if (!fetched)
        return QString();
    // These pointers borrow from `fetched`, which must outlive the call below; only the finished
    // text leaves the function.
    QList<const LearningSuggestion*> suggestions;
    for (const auto& s : *fetched)
        suggestions.append(s.get());
    return LearningSuggestion::learnedStyleBlock(suggestions);
}

std::optional<QString> DictationTextSupport::llmVocabularyBlock() const
{
    const QString block = DictionaryInjector::llmVocabularyBlock(entries, overflow);
    return block.isEmpty() ? std::nullopt : std::optional<QString>(block);
}

QString DictationTextSupport::rewriteSystemText() const
{
    // An empty style becomes nullopt, as an empty vocabulary block does, so `systemText` gets
    // absence in one form.
    const std::optional<QString> style = styleBlock.isEmpty() ? std::nullopt : std::optional<QString>(styleBlock);
    return PostProcessPrompt::systemText(llmVocabularyBlock(), style);
}

} // namespace tirn
