#pragma once

#include "ai/ProposalDiff.h"

#include <QFrame>

#include <optional>

class QLabel;
class QTextCursor;
class QToolButton;

namespace tirn {

class RichTextBlock;

// A complete proposed text under a caption, shown with its word-level changes against the
// text it would replace (removed words struck through in red, inserted ones bold in green),
// or as the plain final text; a button switches between the two. The diff is worked out on
// a worker thread whenever the texts change, and only a card still open takes its result.
// A blank baseline means nothing to compare: the proposal shows alone, with no switch.
class ProposalCard : public QFrame {
    Q_OBJECT
public:
    explicit ProposalCard(const QString& title, QWidget* parent = nullptr);

    void setTexts(const QString& proposal, const QString& baseline);
    const QString& proposal() const { return m_proposal; }
    const QString& baseline() const { return m_baseline; }

    bool showsDiff() const { return m_showDiff; }
    void toggleView();
    // The changes, once worked out (absent for a blank baseline or a text too long).
    const std::optional<QList<ProposalDiff::Run>>& diff() const { return m_diff; }
    bool diffUnavailable() const { return m_diffUnavailable; }
    bool baselineIsBlank() const;

    QLabel* titleLabel() const { return m_title; }
    QToolButton* toggleButton() const { return m_toggle; }
    QLabel* unavailableLabel() const { return m_unavailable; }
    RichTextBlock* textBlock() const { return m_text; }

    // Appends the runs with their styles at the cursor.
    static void appendRuns(QTextCursor& cursor, const QList<ProposalDiff::Run>& runs);

Q_SIGNALS:
    // The diff of the current texts has arrived.
    void diffReady();

private:
    void recompute();
    void render();

    QString m_proposal;
    QString m_baseline;
    bool m_showDiff = true;
    std::optional<QList<ProposalDiff::Run>> m_diff;
    bool m_diffUnavailable = false;
    quint64 m_generation = 0;
    QLabel* m_title = nullptr;
    QToolButton* m_toggle = nullptr;
    QLabel* m_unavailable = nullptr;
    RichTextBlock* m_text = nullptr;
};

} // namespace tirn
