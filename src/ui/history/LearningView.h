#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tirn {

class ActivitySpinner;
class LearningService;
class LearningSuggestion;
class ModelContext;
struct AppEnvironment;

// The learning page: starts the analysis of the user's corrections, shows its result, the
// suggestions waiting for a decision with their accept and refuse buttons, and the 20 most
// recent decisions. The analysis belongs to the learning service and outlives the page.
class LearningView : public QWidget {
    Q_OBJECT
public:
    static constexpr int historyLimit = 20;

    explicit LearningView(const AppEnvironment& environment, QWidget* parent = nullptr);

    // Waiting for a decision (an unknown status counts), newest first.
    static std::vector<std::shared_ptr<LearningSuggestion>> pendingSuggestions(ModelContext& context);
    // Accepted or refused, the most recently created first.
    static std::vector<std::shared_ptr<LearningSuggestion>> reviewedSuggestions(ModelContext& context, int limit);
    // "→ « terme » remplace « … »", "Règle : …", or empty.
    static QString detailLine(const LearningSuggestion& suggestion);

    QPushButton* analyzeButton() const { return m_analyze; }
    QLabel* messageLabel() const { return m_message; }
    QGroupBox* pendingSection() const { return m_pending; }
    QGroupBox* historySection() const { return m_history; }
    QWidget* emptySection() const { return m_emptySection; }
    // The "Accepter" and "Refuser" buttons of the pending rows, in order.
    std::vector<QPushButton*> acceptButtons() const;
    std::vector<QPushButton*> refuseButtons() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildLists();
    void updateAnalysis();
    QWidget* pendingRow(const std::shared_ptr<LearningSuggestion>& suggestion, QWidget* parent);
    QWidget* historyRow(const LearningSuggestion& suggestion, QWidget* parent);

    ModelContext* m_context = nullptr;
    QPointer<LearningService> m_learning;
    QPushButton* m_analyze = nullptr;
    QWidget* m_busy = nullptr;
    QLabel* m_message = nullptr;
    QGroupBox* m_pending = nullptr;
    QGroupBox* m_history = nullptr;
    QWidget* m_emptySection = nullptr;
    // A change came while the pointer was over the pending rows: they are rebuilt once it leaves.
    bool m_rebuildWaiting = false;
};

} // namespace tirn
