#pragma once

#include "stats/StatsPageFigures.h"

#include <QString>

namespace tirn {

class StatsCard;

// "Records et habitudes" and "Catégories" of the statistics page.
class StatsHabitsSections {
public:
    // Shown only when there is at least one dictation.
    static StatsCard* records(const StatsPageFigures::RecordsHabits& records);
    // Shown only when at least one category has a count.
    static StatsCard* categories(const std::vector<std::pair<TranscriptionCategory, qint64>>& categories);

    // "≈ 30 s de parole par dictée"
    static QString averageDetail(double seconds);
    // The bar of a category: its share of `total`, within 0 and `width`.
    static int barWidth(qint64 count, qint64 total, int width);
    // The share in percent, rounded half away from zero, within 0-100.
    static int percent(qint64 count, qint64 total);
};

} // namespace tirn
