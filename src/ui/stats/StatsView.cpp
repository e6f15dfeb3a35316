#include "ui/stats/StatsView.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Transcription.h"
#include "stats/LeaderboardManager.h"
#include "stats/StatsPageLoader.h"
#include "ui/common/ActivitySpinner.h"
#include "ui/shell/PageTitle.h"
#include "ui/stats/StatsCard.h"
#include "ui/stats/StatsCostCarbonSections.h"
#include "ui/stats/StatsHabitsSections.h"
#include "ui/stats/StatsLeaderboardSection.h"
#include "ui/stats/StatsMonthlyChart.h"
#include "ui/stats/StatsSummaryCards.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tirn {

StatsView::StatsView(ModelContext* context, LeaderboardManager* leaderboard, QWidget* parent)
    : QWidget(parent), m_context(context), m_leaderboard(leaderboard), m_loader(new StatsPageLoader({}, this))
{
    setObjectName(QStringLiteral("statsPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(20);
    m_column->addWidget(new PageTitle(L("Tes chiffres")));
    m_spinner = new ActivitySpinner(24);
    m_column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    // The room a tall window leaves goes below the last section, not between the cards.
    m_column->addStretch(1);
    scroll->setWidget(content);

    connect(m_loader, &StatsPageLoader::loaded, this, [this](const StatsPageFigures& figures) {
        const bool appearing = m_pendingAppear;
        m_pendingAppear = false;
        apply(figures, appearing);
    });
    if (m_context) {
        static const QStringList watched = {Transcription::recordType().name(), APIUsageRecord::recordType().name(),
                                            MonthlyStatsBucket::recordType().name(),
                                            DailyUsageBucket::recordType().name()};
        connect(&m_context->container(), &ModelContainer::didSave, this, [this](const QStringList& types) {
            for (const QString& type : types) {
                if (watched.contains(type)) {
                    requestFigures(false);
                    return;
                }
            }
        });
    }
}

StatsView::~StatsView()
{
    m_refresh.cancel();
}

void StatsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    requestFigures(true);
    if (m_leaderboard && m_context) {
        // The page's own refresh ends when the page goes away.
        m_refresh.cancel();
        m_refresh = CancellationToken();
        LeaderboardManager* leaderboard = m_leaderboard;
        ModelContext* context = m_context;
        const CancellationToken cancel = m_refresh;
        launchDetached(leaderboard,
                       [leaderboard, context, cancel] { return leaderboard->refreshStep(*context, cancel); });
    }
}

void StatsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_refresh.cancel();
}

std::optional<QString> StatsView::rankText() const
{
    if (!m_leaderboard || !m_leaderboard->myRank())
        return std::nullopt;
    return m_leaderboard->rankText();
}

void StatsView::rebuildCards()
{
    delete m_cards;
    m_shownRank = rankText();
    m_cards = new StatsSummaryCards(*m_totals, *m_figures, m_shownRank);
    m_column->insertWidget(2, m_cards);
    m_cards->show();
}

void StatsView::requestFigures(bool appearing)
{
    if (!m_context)
        return;
    m_pendingAppear = m_pendingAppear || appearing;
    m_loader->request(m_context->container());
}

void StatsView::apply(const StatsPageFigures& figures, bool appearing)
{
    const std::optional<StatsPageFigures::Counts> before = m_figures ? std::optional(m_figures->counts) : std::nullopt;
    const StatsPageFigures::Counts& after = figures.counts;
    const bool dictationsChanged =
        !before || before->transcriptions != after.transcriptions || before->monthlyBuckets != after.monthlyBuckets;
    const bool usageChanged =
        !before || before->usageRecords != after.usageRecords || before->dailyBuckets != after.dailyBuckets;
    if (appearing || !m_totals || dictationsChanged) {
        m_totals = figures.totals;
        m_carbon = figures.carbon;
    } else if (usageChanged) {
        m_carbon = figures.carbon;
    }
    m_figures = figures;
    rebuild();
    Q_EMIT figuresShown();
}

void StatsView::rebuild()
{
    m_spinner->hide();
    if (!m_chart) {
        m_chart = new StatsMonthlyChart;
        m_column->insertWidget(2, m_chart, 0, Qt::AlignLeft);
    }
    m_chart->display(*m_figures);
    m_chart->show();
    rebuildCards();
    delete m_sections;
    m_sections = new QWidget;
    m_sections->setObjectName(QStringLiteral("statsSections"));
    auto* column = new QVBoxLayout(m_sections);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    const StatsPageFigures& f = *m_figures;
    if (f.records.totalCount >= 1)
        column->addWidget(StatsHabitsSections::records(f.records));
    if (!f.categories.empty())
        column->addWidget(StatsHabitsSections::categories(f.categories));
    column->addWidget(StatsCostCarbonSections::costs(f));
    column->addWidget(StatsCostCarbonSections::carbon(m_carbon.value_or(CarbonEstimate::Summary{})));
    m_column->insertWidget(4, m_sections);
    m_sections->show();
    if (m_leaderboard && !m_leaderboardSection) {
        m_leaderboardSection = new StatsLeaderboardSection(*m_leaderboard, m_context);
        m_column->insertWidget(5, m_leaderboardSection);
        m_leaderboardSection->show();
        // The rank card follows the leaderboard's own rank.
        connect(m_leaderboard, &LeaderboardManager::changed, this, [this] {
            if (m_figures && rankText() != m_shownRank)
                rebuildCards();
        });
    }
}

} // namespace tirn
