#pragma once

#include <QAccessibleWidget>

namespace tirn {

class StatsCard;

// What assistive technology reads of a section of the statistics page: a text (a label, to a
// reader) that says all the section shows, read as the keyboard comes to it. Main thread.
class StatsCardAccessible : public QAccessibleWidget {
public:
    explicit StatsCardAccessible(StatsCard* card);

    QString text(QAccessible::Text t) const override;
};

} // namespace tirn
