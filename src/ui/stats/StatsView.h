#pragma once

#include "base/CancellationToken.h"
#include "core/BackupStats.h"
#include "core/CarbonEstimate.h"
#include "stats/StatsPageFigures.h"

#include <QWidget>

#include <array>
#include <optional>

class QVBoxLayout;

namespace tirn {

class ModelContext;
class LeaderboardManager;
class StatsLeaderboardSection;
class StatsMonthlyChart;
class StatsPageLoader;

// The statistics page: summary cards, monthly words, records and habits, categories, API costs
// and carbon footprint. Its figures are read by a worker (StatsPageLoader) each time the page is
// shown and after each save of dictations, usage or aggregates; the page never reads the store
// itself. While the first figures of the run are read, it lays out and draws each of its parts
// once off screen, a part per turn, so that the fonts, glyphs and chart machinery they need
// are ready when the figures come. Main thread.
class StatsView : public QWidget {
    Q_OBJECT
public:
    // `leaderboard`: the public word-count leaderboard the page refreshes each time it is shown
    // (network); none in some tests.
    StatsView(ModelContext* context, LeaderboardManager* leaderboard, QWidget* parent = nullptr);
    ~StatsView() override;

    // What the page shows now; absent until the first figures arrive. New figures reach the
    // widgets a section per event-loop turn; `figures()` changes once they all show them.
    const std::optional<BackupStats>& totals() const { return m_totals; }
    const std::optional<CarbonEstimate::Summary>& carbon() const { return m_carbon; }
    const std::optional<StatsPageFigures>& figures() const { return m_figures; }
    StatsPageLoader& loader() const { return *m_loader; }

    // The totals and the carbon summary follow only a change in the number of records, as a
    // redraw does not recount them: new dictations or aggregates → both; new usage → carbon.
    void apply(const StatsPageFigures& figures, bool appearing);

Q_SIGNALS:
    // The page drew new figures.
    void figuresShown();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The parts of the page, top to bottom, brought to new figures one per turn.
    enum class Step { cards, chart, records, categories, costs, carbon, leaderboard, done };

    void requestFigures(bool appearing);
    void rehearseNextPart();
    void showNextStep();
    void showCards();
    void showSection(int index, QWidget* fresh);
    std::optional<QString> rankText() const;

    ModelContext* m_context;
    LeaderboardManager* m_leaderboard;
    CancellationToken m_refresh;
    std::optional<QString> m_shownRank;
    StatsLeaderboardSection* m_leaderboardSection = nullptr;
    StatsPageLoader* m_loader;
    QVBoxLayout* m_column;
    QWidget* m_spinner;
    QWidget* m_cards = nullptr;
    StatsMonthlyChart* m_chart = nullptr;
    QWidget* m_sections = nullptr;
    // Records, categories, costs, carbon; a section without figures is absent.
    std::array<QWidget*, 4> m_sectionSlots{};
    Step m_step = Step::done;
    // The next part to draw off screen while the figures are read (see `rehearseNextPart`).
    int m_rehearsal = 0;
    bool m_stepScheduled = false;
    bool m_pendingAppear = false;
    // The newest figures, on their way to the widgets.
    std::optional<StatsPageFigures> m_incoming;
    std::optional<BackupStats> m_totals;
    std::optional<CarbonEstimate::Summary> m_carbon;
    std::optional<StatsPageFigures> m_figures;
};

} // namespace tirn
