/*
 * Presents a statistics card to assistive technology as static text named by the card's own
 * reading(); other text roles keep Qt's answer.
 */
#include "ui/stats/StatsCardAccessible.h"

#include "ui/stats/StatsCard.h"

namespace tirn {

StatsCardAccessible::StatsCardAccessible(StatsCard* card) : QAccessibleWidget(card, QAccessible::StaticText)
{
}

QString StatsCardAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return static_cast<const StatsCard*>(widget())->reading();
    return QAccessibleWidget::text(t);
}

} // namespace tirn
