#pragma once

#include "ai/GenSuggestionList.h"
#include "base/Expected.h"
#include "base/Failure.h"
#include "model/AIProvider.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

class LanguageModelClient;
class DictionaryEntry;
class LearningSuggestion;
class ModelContext;
class PromptPreset;
class Transcription;

// Turns recent dictations, above all those the user corrected by hand, into pending
// learning suggestions: style rules for the rewrite and vocabulary for the dictionary.
// Main thread only.
class LearningAnalyzer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY isAnalyzingChanged)
public:
    static constexpr int maxTokens = 4096;
    static constexpr int textLimit = 2000;

    explicit LearningAnalyzer(LanguageModelClient* claude, QObject* parent = nullptr);

    bool isAnalyzing() const { return m_isAnalyzing; }
    std::optional<QString> lastError() const { return m_lastError; }

    // The number of suggestions stored in `context`; the failure of the model call, with its
    // text in `lastError`.
    QCoro::Task<Expected<int, Failure>> analyze(std::vector<std::shared_ptr<Transcription>> dictations,
                                                AIProvider provider, QString model,
                                                std::vector<std::shared_ptr<DictionaryEntry>> dictionary,
                                                std::vector<std::shared_ptr<PromptPreset>> prompts, int limit,
                                                bool scrub, ModelContext* context);

    // The dictations sent: fresh ones, edited first, each group newest first, cut to `limit`.
    static std::vector<std::shared_ptr<Transcription>> chooseCases(
        const std::vector<std::shared_ptr<Transcription>>& dictations, int limit);
    // Cut to 2000 characters; with `scrub`, long numbers and e-mail addresses masked.
    static QString prepareCaseText(const QString& text, bool scrub);
    static QByteArray payload(const std::vector<std::shared_ptr<Transcription>>& cases,
                              const std::vector<std::shared_ptr<DictionaryEntry>>& dictionary,
                              const std::vector<std::shared_ptr<PromptPreset>>& prompts, bool scrub);
    static QString userMessage(const QByteArray& payloadJSON);
    static const QString& systemPrompt();
    static const QString& frenchSuffix();
    // Reads a cloud reply from its first "{" to its last "}"; nothing when that span does not
    // decode (a reply cut at the token limit), an empty list when the model had nothing to say.
    static std::optional<std::vector<std::shared_ptr<LearningSuggestion>>> parseSuggestions(const QString& reply);
    static std::vector<std::shared_ptr<LearningSuggestion>> suggestionsFrom(const GenSuggestionList& list);

Q_SIGNALS:
    void isAnalyzingChanged(bool value);
    void lastErrorChanged();

private:
    void setAnalyzing(bool value);
    void setLastError(const std::optional<QString>& value);

    bool m_isAnalyzing = false;
    std::optional<QString> m_lastError;
    QPointer<LanguageModelClient> m_claude;
};

} // namespace tirn
