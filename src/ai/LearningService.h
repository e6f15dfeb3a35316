#pragma once

#include "model/store/FetchDescriptor.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class LanguageModelClient;
class LearningAnalyzer;
class LearningSuggestion;
class ModelContext;
class Transcription;

// The learning page's work, kept for the whole run: it sends the dictations the user
// corrected (and no analysis has used since) to the learning analyzer, keeps the result
// message, and writes the user's decision on each suggestion. An analysis goes on, and
// stores its suggestions, after the page that started it is gone. Network (the analysis);
// the store's main context. Main thread.
class LearningService : public QObject {
    Q_OBJECT
public:
    static constexpr int caseLimit = 30;

    LearningService(LanguageModelClient& claude, ModelContext& context, QObject* parent = nullptr);
    ~LearningService() override;

    bool isAnalyzing() const { return m_isAnalyzing; }
    std::optional<QString> analysisMessage() const { return m_analysisMessage; }

    // Starts an analysis unless one runs; its message follows in `analysisMessage`.
    void analyze();
    QCoro::Task<> runAnalysis();

    // A vocabulary suggestion becomes a dictionary entry of origin "ai" (one with a blank
    // term is refused instead); any other kind is kept as an accepted style rule. Saves.
    void accept(LearningSuggestion& suggestion);
    void refuse(LearningSuggestion& suggestion);

    // Corrected by hand, neither purged nor analysed since the correction (asked of SQLite).
    static FetchDescriptor<Transcription> correctedNotAnalyzed();

Q_SIGNALS:
    void stateChanged();

private:
    void finish(const QString& message);

    QPointer<LanguageModelClient> m_claude;
    ModelContext& m_context;
    std::unique_ptr<LearningAnalyzer> m_analyzer;
    bool m_isAnalyzing = false;
    std::optional<QString> m_analysisMessage;
};

} // namespace tirn
