#include "ui/stats/StatsView.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/MonthlyStatsBucket.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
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

#include <QImage>
#include <QLabel>
#include <QMetaProperty>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tirn {

namespace {

// Whether `fresh` is made of the same widgets as `shown`, in the same order and with the same
// names, so that `shown` can take its texts instead of being replaced.
bool sameWidgets(const QWidget* shown, const QWidget* fresh, const QList<QWidget*>& a, const QList<QWidget*>& b)
{
    if (shown->metaObject() != fresh->metaObject() || shown->objectName() != fresh->objectName()
        || a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i]->metaObject() != b[i]->metaObject() || a[i]->objectName() != b[i]->objectName())
            return false;
    }
    return true;
}

// Gives `shown` the texts, glyphs and tags of `fresh`; a label whose text is unchanged is left
// alone, so that only what changed is laid out and painted again.
void takeFigures(QWidget* shown, const QWidget* fresh)
{
    bool changed = false;
    for (const QByteArray& name : fresh->dynamicPropertyNames()) {
        const QVariant value = fresh->property(name.constData());
        if (shown->property(name.constData()) != value) {
            shown->setProperty(name.constData(), value);
            changed = true;
        }
    }
    auto* label = qobject_cast<QLabel*>(shown);
    const auto* source = qobject_cast<const QLabel*>(fresh);
    if (label && source) {
        if (changed && !source->pixmap().isNull())
            label->setPixmap(source->pixmap());
        else if (label->text() != source->text())
            label->setText(source->text());
    } else if (changed) {
        shown->update();
    }
}

// Whether the parts were drawn off screen once in this run: what that loads stays loaded.
bool& partsRehearsed()
{
    static bool rehearsed = false;
    return rehearsed;
}

// Lays `part` out at `width` and draws it into an image that is thrown away, then deletes it.
void drawOffScreen(QWidget* part, int width)
{
    part->ensurePolished();
    const int height = part->hasHeightForWidth() ? part->heightForWidth(width) : part->sizeHint().height();
    part->resize(width, std::max(1, height));
    if (part->layout())
        part->layout()->activate();
    QImage image(part->size(), QImage::Format_ARGB32_Premultiplied);
    part->render(&image);
    delete part;
}

// Brings `shown` to the figures of `fresh` in place; false when their widgets differ.
bool adoptFigures(QWidget* shown, const QWidget* fresh)
{
    const QList<QWidget*> a = shown->findChildren<QWidget*>();
    const QList<QWidget*> b = fresh->findChildren<QWidget*>();
    if (!sameWidgets(shown, fresh, a, b))
        return false;
    takeFigures(shown, fresh);
    for (qsizetype i = 0; i < a.size(); ++i)
        takeFigures(a[i], b[i]);
    return true;
}

} // namespace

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
    if (m_rehearsal == 0 && !m_figures && !partsRehearsed())
        QTimer::singleShot(1, this, &StatsView::rehearseNextPart);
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

// The first time a part is laid out and drawn costs much more than later ones: the fonts its
// texts fall back on (the subscript of CO₂, the emoji of the carbon note), their glyphs and
// the chart's machinery are loaded then. Done in the turn that shows the part, that would hold
// the window several frames on a busy machine; done here once in a run, a part with no
// figures per turn while the worker reads, the turns that show the figures only build and
// lay them out.
void StatsView::rehearseNextPart()
{
    if (m_incoming || m_figures || partsRehearsed())
        return;
    const int width = std::max(m_column->contentsRect().width(), 420);
    bool more = true;
    switch (m_rehearsal++) {
    case 0:
        // Drawing a chart costs as much each time: making one is what is paid once.
        delete new StatsMonthlyChart;
        break;
    case 1:
        drawOffScreen(new StatsSummaryCards(BackupStats{}, StatsPageFigures{}, std::nullopt), width);
        break;
    case 2: {
        StatsPageFigures::RecordsHabits records;
        records.totalCount = 1;
        drawOffScreen(StatsHabitsSections::records(records), width);
        break;
    }
    case 3:
        drawOffScreen(StatsCostCarbonSections::costs(StatsPageFigures{}), width);
        break;
    default:
        drawOffScreen(StatsCostCarbonSections::carbon(CarbonEstimate::Summary{}), width);
        partsRehearsed() = true;
        more = false;
        break;
    }
    if (more)
        QTimer::singleShot(1, this, &StatsView::rehearseNextPart);
}

void StatsView::showCards()
{
    m_shownRank = rankText();
    auto* fresh = new StatsSummaryCards(*m_totals, m_incoming ? *m_incoming : *m_figures, m_shownRank);
    if (m_cards && adoptFigures(m_cards, fresh)) {
        delete fresh;
        return;
    }
    if (m_cards) {
        m_column->replaceWidget(m_cards, fresh);
        delete m_cards;
    } else {
        m_column->insertWidget(2, fresh);
    }
    m_cards = fresh;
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
    const StatsPageFigures* latest = m_incoming ? &*m_incoming : (m_figures ? &*m_figures : nullptr);
    const std::optional<StatsPageFigures::Counts> before = latest ? std::optional(latest->counts) : std::nullopt;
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
    m_incoming = figures;
    // Figures arriving while earlier ones are on their way start again from the top.
    m_step = Step::cards;
    if (!m_stepScheduled) {
        m_stepScheduled = true;
        QTimer::singleShot(0, this, &StatsView::showNextStep);
    }
}

// One part per turn, so that the interface repaints and takes input between them; a part that
// already shows figures takes the new ones in place, without being built again.
void StatsView::showNextStep()
{
    m_stepScheduled = false;
    if (!m_incoming || m_step == Step::done)
        return;
    const StatsPageFigures& f = *m_incoming;
    switch (m_step) {
    case Step::cards:
        m_spinner->hide();
        showCards();
        break;
    case Step::chart:
        if (!m_chart) {
            m_chart = new StatsMonthlyChart;
            m_column->insertWidget(3, m_chart, 0, Qt::AlignLeft);
        }
        m_chart->display(f);
        m_chart->show();
        break;
    case Step::records:
        showSection(0, f.records.totalCount >= 1 ? StatsHabitsSections::records(f.records) : nullptr);
        break;
    case Step::categories:
        showSection(1, !f.categories.empty() ? StatsHabitsSections::categories(f.categories) : nullptr);
        break;
    case Step::costs:
        showSection(2, StatsCostCarbonSections::costs(f));
        break;
    case Step::carbon:
        showSection(3, StatsCostCarbonSections::carbon(m_carbon.value_or(CarbonEstimate::Summary{})));
        break;
    case Step::leaderboard:
        if (m_leaderboard && !m_leaderboardSection) {
            m_leaderboardSection = new StatsLeaderboardSection(*m_leaderboard, m_context);
            m_column->insertWidget(5, m_leaderboardSection);
            m_leaderboardSection->show();
            // The rank card follows the leaderboard's own rank.
            connect(m_leaderboard, &LeaderboardManager::changed, this, [this] {
                if (m_figures && m_totals && rankText() != m_shownRank)
                    showCards();
            });
        }
        break;
    case Step::done:
        break;
    }
    m_step = Step(int(m_step) + 1);
    if (m_step != Step::done) {
        m_stepScheduled = true;
        // A timer, not a queued call: the next part waits for the paint of this one.
        QTimer::singleShot(1, this, &StatsView::showNextStep);
        return;
    }
    m_figures = std::move(m_incoming);
    m_incoming.reset();
    Q_EMIT figuresShown();
}

void StatsView::showSection(int index, QWidget* fresh)
{
    if (!m_sections) {
        m_sections = new QWidget;
        m_sections->setObjectName(QStringLiteral("statsSections"));
        auto* column = new QVBoxLayout(m_sections);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(20);
        m_column->insertWidget(4, m_sections);
        m_sections->show();
    }
    QWidget*& shown = m_sectionSlots[size_t(index)];
    if (shown && fresh && adoptFigures(shown, fresh)) {
        delete fresh;
        return;
    }
    auto* column = static_cast<QVBoxLayout*>(m_sections->layout());
    if (shown && fresh) {
        column->replaceWidget(shown, fresh);
    } else if (fresh) {
        int position = 0;
        for (int i = 0; i < index; ++i)
            position += m_sectionSlots[size_t(i)] ? 1 : 0;
        column->insertWidget(position, fresh);
    }
    delete shown;
    shown = fresh;
    if (fresh)
        fresh->show();
}

} // namespace tirn
