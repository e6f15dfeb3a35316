/*
 * Shows words per month as twelve bars, with a line above comparing the running month to the
 * previous one. The constructor builds every widget with zero values and a hidden comparison line;
 * display() then overwrites texts, bar values and axis range in place, so it can run any number of
 * times. The two static text functions supply the wording of the comparison line. Bars are indexed
 * from 0, while month names and captions count from 1.
 */
#include "ui/stats/StatsMonthlyChart.h"

#include "base/Localization.h"
#include "ui/common/SymbolGlyph.h"
#include "ui/stats/StatsFormat.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QVBoxLayout>
#include <QValueAxis>

namespace tirn {

QString StatsMonthlyChart::changeText(qint64 percent)
{
    // Zero counts as an increase, so 0 gives "0 % de plus"; display() picks its arrow by the same
    // test.
    if (percent >= 0)
        return Localization::format(QStringLiteral("%lld % de plus que le mois dernier"), {QString::number(percent)});
    // The wording carries the direction, so the minus sign is dropped: -13 reads "13 % de moins".
    return Localization::format(QStringLiteral("%lld % de moins que le mois dernier"), {QString::number(-percent)});
}

QString StatsMonthlyChart::previousMonthCaption(qint64 previousWords, int month)
{
    // March (3) asks for the name of month 2. January would ask for month 0, outside the 1 to 12
    // used here, so its label stays empty.
    const QString label = month >= 2 ? StatsFormat::monthName(month - 1) : QString();
    return QStringLiteral("(") + StatsFormat::grouped(previousWords) + L(" mots en ") + label + QStringLiteral(")");
}

StatsMonthlyChart::StatsMonthlyChart(QWidget* parent) : StatsCard(8, parent)
{
    setObjectName(QStringLiteral("statsMonthlyChart"));
    auto* title = new QLabel(L("Mots par mois"));
    title->setFont(StatsFormat::headline());
    column()->addWidget(title);

    m_changeRow = new QWidget;
    auto* row = new QHBoxLayout(m_changeRow);
    row->setSpacing(8);
    row->setContentsMargins(0, 0, 0, 2);
    m_arrow = new QLabel;
    row->addWidget(m_arrow);
    m_change = new QLabel;
    m_change->setObjectName(QStringLiteral("monthChange"));
    m_change->setFont(StatsFormat::font(0.95, QFont::Medium));
    row->addWidget(m_change);
    m_caption = StatsFormat::secondary(QString(), StatsFormat::caption());
    m_caption->setObjectName(QStringLiteral("monthChangeCaption"));
    m_caption->setWordWrap(false);
    row->addWidget(m_caption);
    row->addStretch();
    m_changeRow->hide();
    column()->addWidget(m_changeRow);

    // All twelve values must exist before display() runs, because it replaces them by index and
    // appends none.
    m_words = new QBarSet(L("Mots"));
    QStringList labels;
    for (int m = 1; m <= 12; ++m) {
        *m_words << 0.0;
        labels << StatsFormat::monthName(m);
    }
    const QColor accent = palette().color(QPalette::Highlight);
    QLinearGradient gradient(0, 0, 0, 1);
    // In object mode the coordinates 0 to 1 span the painted shape, top to bottom; read as pixels,
    // the gradient would be one pixel tall.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, accent);
    gradient.setColorAt(1, accent.lighter(150));
    m_words->setBrush(gradient);
    m_words->setPen(Qt::NoPen);
    auto* series = new QBarSeries;
    series->append(m_words);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    auto* months = new QBarCategoryAxis;
    months->append(labels);
    months->setLabelsAngle(-90);
    months->setLabelsFont(StatsFormat::font(0.75));
    months->setGridLineVisible(false);
    // An axis has to belong to the chart before the series can attach to it. The chart owns its
    // series and axes, and the view owns the chart, so m_words and m_amounts live as long as the
    // view.
    chart->addAxis(months, Qt::AlignBottom);
    series->attachAxis(months);
    m_amounts = new QValueAxis;
    // Whole numbers of any size: "%d" would wrap past two thousand million words.
    m_amounts->setLabelFormat(QStringLiteral("%.0f"));
    m_amounts->setLabelsFont(StatsFormat::font(0.75));
    chart->addAxis(m_amounts, Qt::AlignLeft);
    series->attachAxis(m_amounts);
    auto* view = new QChartView(chart);
    view->setObjectName(QStringLiteral("monthlyWordsChart"));
    // A picture, which the keyboard has nothing to do in; named for screen readers.
    view->setFocusPolicy(Qt::NoFocus);
    view->viewport()->setFocusPolicy(Qt::NoFocus);
    view->setAccessibleName(title->text());
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(220);
    view->setMinimumWidth(420);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    column()->addWidget(view);
    m_bars = view;
}

void StatsMonthlyChart::display(const StatsPageFigures& figures)
{
    const auto change = figures.monthOverMonthChange();
    // Without a comparison the whole row disappears, and the texts it held before are left as they
    // were.
    m_changeRow->setVisible(change.has_value());
    if (change) {
        const bool up = change->first >= 0;
        m_arrow->setPixmap(SymbolGlyph::pixmap(
            up ? QStringLiteral("arrow.up.right") : QStringLiteral("arrow.down.right"),
            StatsFormat::named(up ? QStringLiteral("green") : QStringLiteral("orange")), 16, qApp->devicePixelRatio()));
        m_change->setText(changeText(change->first));
        // The month is taken in local time: at 23:30 UTC on 31 January, a user one hour ahead is
        // already in February, and the caption names January.
        m_caption->setText(previousMonthCaption(change->second, figures.now.toLocalTime().date().month()));
    }
    qint64 highest = 0;
    QStringList spoken;
    for (int m = 0; m < 12; ++m) {
        // A negative count is drawn and spoken as zero, since the axis starts there.
        const qint64 value = std::max<qint64>(figures.monthWords[size_t(m)], 0);
        m_words->replace(m, double(value));
        highest = std::max(highest, value);
        spoken << StatsFormat::monthName(m + 1) + QStringLiteral(" ") + StatsFormat::grouped(value);
    }
    m_bars->setAccessibleDescription(spoken.join(QStringLiteral(", ")));
    // The floor of 4 keeps the axis from collapsing to an empty range when every month is zero.
    // Rounding to nice numbers works on the current range, so it comes after setRange().
    m_amounts->setRange(0, std::max(double(highest), 4.0));
    m_amounts->applyNiceNumbers();
}

} // namespace tirn
