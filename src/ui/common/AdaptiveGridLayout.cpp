/*
 * Lays items out row by row in equal columns whose number follows the width. One routine both
 * measures and places: the height query runs it without moving items, and setting the geometry
 * runs it again with the same arithmetic, so the height announced for a width is the height used.
 */
#include "ui/common/AdaptiveGridLayout.h"

#include <QWidget>

#include <algorithm>

namespace tirn {

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumn, int spacing, QWidget* parent)
    : ItemListLayout(parent), m_minimumColumn(minimumColumn), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumn, int maximumColumn, int spacing, QWidget* parent)
    : AdaptiveGridLayout(minimumColumn, spacing, parent)
{
    // The cap never falls below the minimum; with the other constructor it stays 0, which means no
    // cap.
    m_maximumColumn = std::max(maximumColumn, minimumColumn);
}

QSize AdaptiveGridLayout::sizeHint() const
{
    return QSize(m_minimumColumn * 3 + m_spacing * 2, heightForWidth(m_minimumColumn * 3 + m_spacing * 2));
}

// The height follows the width (heightForWidth): a minimum taken at one column would hold the
// page as tall as a single column of cards at every width.
QSize AdaptiveGridLayout::minimumSize() const
{
    return QSize(m_minimumColumn, 0);
}

int AdaptiveGridLayout::columnsFor(int width) const
{
    // The last column has no spacing after it, so one spacing is added to the width first: with
    // columns of 200 and spacing 10, a width of 620 gives 630 / 210 = 3. At least one column is
    // kept, which also protects the divisions in arrange.
    return std::max(1, (width + m_spacing) / (m_minimumColumn + m_spacing));
}

int AdaptiveGridLayout::heightForWidth(int width) const
{
    // The height of 0 is harmless, as arrange reads only the position and width.
    return arrange(QRect(0, 0, width, 0), false);
}

void AdaptiveGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const
{
    const int columns = columnsFor(rect.width());
    int columnWidth = std::max(1, (rect.width() - (columns - 1) * m_spacing) / columns);
    if (m_maximumColumn > 0)
        columnWidth = std::min(columnWidth, m_maximumColumn);
    int y = rect.y();
    for (int start = 0; start < items().size(); start += columns) {
        int rowHeight = 0;
        const int end = std::min<int>(int(items().size()), start + columns);
        for (int i = start; i < end; ++i) {
            QLayoutItem* item = items()[i];
            // Measured at the final column width, since wrapped content grows taller as its column
            // narrows.
            const int h = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
        }
        if (apply) {
            for (int i = start; i < end; ++i)
                items()[i]->setGeometry(
                    QRect(rect.x() + (i - start) * (columnWidth + m_spacing), y, columnWidth, rowHeight));
        }
        y += rowHeight + m_spacing;
    }
    // Takes back the spacing added after the last row: rows of 50 and 70 with spacing 10 end at
    // 140 and return 130.
    return items().isEmpty() ? 0 : y - m_spacing - rect.y();
}

} // namespace tirn
