#pragma once

#include "core/CarbonEstimate.h"
#include "stats/StatsPageFigures.h"

namespace tirn {

class StatsCard;

// "Coûts API estimés" and "Empreinte carbone" of the statistics page.
class StatsCostCarbonSections {
public:
    static StatsCard* costs(const StatsPageFigures& figures);
    static StatsCard* carbon(const CarbonEstimate::Summary& summary);

    // The factor block shows only for a saving of at least ×1.5.
    static std::optional<double> energyFactor(const CarbonEstimate::Summary& summary);
};

} // namespace tirn
