#pragma once

#include "core/DictionaryInjector.h"

#include <QString>

#include <optional>
#include <vector>

namespace tirn {

class ModelContext;

// The dictionary and learned-style data that turn a recording into text: the speech
// engine's vocabulary prompt and term list, the entries for the replacements and the
// language model's vocabulary block, and the learned style block. Read from the store once
// and shared by every dictation it serves; a store edit counts from the next build.
struct DictationTextSupport {
    DictionaryEntries entries;
    QString whisperBias; // may be empty
    std::vector<DictionaryInjector::VocabularyTerm> vocabularyTerms;
    DictionaryEntries overflow; // entries the prompt had no room for
    QString styleBlock;         // may be empty

    // Failed fetches count as empty; without `withStyle` the style block stays empty (no
    // rewrite will need it).
    static DictationTextSupport build(ModelContext& context, bool withStyle = true);
    static DictionaryEntries fetchEntries(ModelContext& context);
    static QString fetchStyleBlock(ModelContext& context);

    // The "<vocabulary>" block for the language model; nothing when it would be empty.
    std::optional<QString> llmVocabularyBlock() const;
    // The rewrite's system text: vocabulary block, style block and the fixed paragraphs.
    QString rewriteSystemText() const;
};

} // namespace tirn
