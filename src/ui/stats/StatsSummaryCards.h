#pragma once

#include "core/BackupStats.h"
#include "stats/StatsPageFigures.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace tirn {

// The first block of the statistics page: ten to twelve tiles of all-time totals in a grid
// whose columns follow the width (at least 170 px each). Rebuilt when the figures change.
class StatsSummaryCards : public QWidget {
    Q_OBJECT
public:
    // `rankText`: the own leaderboard rank ("#12", "#500+"), absent while none is known.
    StatsSummaryCards(const BackupStats& totals, const StatsPageFigures& figures,
                      const std::optional<QString>& rankText, QWidget* parent = nullptr);

    // The value of card 1: time saved against typing at 38 words a minute.
    static QString timeSavedText(double seconds);
    // The value of card 4: the speed in whole words a minute, "—" when unknown.
    static QString speedText(double wordsPerMinute);

private:
    void addCard(const QString& symbol, const QString& colour, const QString& title, const QString& value,
                 const QString& subtitle);
};

} // namespace tirn
