#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tirn {

class DictionaryEntry;
class ModelContext;

using DictionaryEntries = std::vector<std::shared_ptr<DictionaryEntry>>;

// Turns the user's dictionary into vocabulary for the speech engines and the language
// model, applies its deterministic replacements and counts its uses. Stateless: every
// function reads only the entries it is given. Main thread (the entries are store records).
class DictionaryInjector {
public:
    // What every caller passes.
    static constexpr int speechPromptTokenBudget = 224;
    static constexpr int maxTerms = 200;
    static constexpr int termLengthLimit = 50; // exclusive
    static constexpr int maxWordsPerTerm = 5;

    struct VocabularyCandidate {
        QString term;
        QStringList pronunciations;
        bool isPinned = false;
        qint64 usageCount = 0;
        std::optional<QDateTime> lastUsedAt;
        bool isTranscriptionScoped = false;
        bool operator==(const VocabularyCandidate&) const = default;
    };

    // One item of a speech service's custom vocabulary.
    struct VocabularyTerm {
        QString content;
        QStringList soundsLike;
        bool operator==(const VocabularyTerm&) const = default;
    };

    struct VocabularyPrompt {
        QString prompt;             // empty when nothing was selected
        DictionaryEntries overflow; // unpinned entries that did not fit, in usage order
    };

    // "Vocabulary: a, b (also: c)." within tokenBudget × 4 characters; pinned entries always go in.
    static VocabularyPrompt vocabularyPrompt(const DictionaryEntries& entries, int tokenBudget);
    static std::vector<VocabularyCandidate> candidates(const DictionaryEntries& entries);
    static std::vector<VocabularyTerm> selectTerms(const std::vector<VocabularyCandidate>& candidates, int maxTerms,
                                                   int lengthLimit, int maxWords, const QSet<QChar>& forbidden);
    // Characters that the custom-vocabulary lists of the speech services reject.
    static const QSet<QChar>& forbiddenCharacters();
    // The "<vocabulary>" block of the language model's system prompt; empty when there is nothing to list.
    static QString llmVocabularyBlock(const DictionaryEntries& entries, const DictionaryEntries& extraEntries);

    static QString displayLine(const DictionaryEntry& entry);
    static QString entryLine(const DictionaryEntry& entry);
    static bool compareByUsage(const DictionaryEntry& a, const DictionaryEntry& b);
    static bool compareCandidates(const VocabularyCandidate& a, const VocabularyCandidate& b);

    // Replaces, as whole words and in any letter case, the forms the engine may write for an
    // entry by the entry's preferred form. The preferred form is inserted exactly as stored.
    static QString applyReplacements(const QString& text, const DictionaryEntries& entries);
    // Counts one use, now, for every entry whose term or a pronunciation occurs in the
    // text; true when any entry changed (nothing is saved).
    static bool countUsage(const QString& text, const DictionaryEntries& entries);
    // The same, then saves the context when any entry changed.
    static void recordUsage(const QString& text, const DictionaryEntries& entries, ModelContext& context);
};

} // namespace tirn
