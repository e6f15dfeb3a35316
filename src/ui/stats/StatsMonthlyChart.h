#pragma once

#include "stats/StatsPageFigures.h"
#include "ui/stats/StatsCard.h"

#include <QString>

class QBarSet;
class QHBoxLayout;
class QLabel;
class QValueAxis;

namespace tirn {

// "Mots par mois": the words of each month of the current year as bars (Qt Charts), and how the
// running month compares with the whole previous one. Built once; later figures only move the bars,
// whose figures are said to screen readers too, month by month.
class StatsMonthlyChart : public StatsCard {
    Q_OBJECT
public:
    explicit StatsMonthlyChart(QWidget* parent = nullptr);
    void display(const StatsPageFigures& figures);

    // "13 % de plus que le mois dernier" / "13 % de moins que le mois dernier".
    static QString changeText(qint64 percent);
    // "(8 mots en Février)"; the month before `month`, empty in January.
    static QString previousMonthCaption(qint64 previousWords, int month);

private:
    QWidget* m_changeRow;
    QLabel* m_arrow;
    QLabel* m_change;
    QLabel* m_caption;
    QBarSet* m_words;
    QValueAxis* m_amounts;
    QWidget* m_bars = nullptr;
};

} // namespace tirn
