/*
 * Lays items out in rows of equal columns, as many as the width allows, each row as tall as its
 * tallest item. One routine serves both to measure and to place: heightForWidth runs it without
 * moving anything, and setGeometry runs it with the real rectangle, so the two agree on the
 * height.
 */
#include "ui/stats/CardGridLayout.h"

#include <QWidget>

#include <algorithm>

namespace tirn {

CardGridLayout::CardGridLayout(int minimumColumn, int spacing, QWidget* parent)
    : QLayout(parent), m_minimumColumn(minimumColumn), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

CardGridLayout::~CardGridLayout()
{
    // The layout owns its items, and the base class cannot take them out once this part of the
    // object is gone.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CardGridLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* CardGridLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize CardGridLayout::sizeHint() const
{
    return QSize(m_minimumColumn * 3 + m_spacing * 2, heightForWidth(m_minimumColumn * 3 + m_spacing * 2));
}

// The height follows the width (heightForWidth): a minimum taken at one column would hold the
// page as tall as a single column of cards at every width.
QSize CardGridLayout::minimumSize() const
{
    return QSize(m_minimumColumn, 0);
}

int CardGridLayout::columnsFor(int width) const
{
    // n columns need n minimum widths and n - 1 gaps, hence the one spacing added to the width.
    // With a minimum of 200 and a spacing of 10, a width of 620 gives 630 / 210 = 3 columns, and
    // 619 gives 2, each 304 wide. A width too small for one column still gives one, which also
    // keeps the division in arrange valid.
    return std::max(1, (width + m_spacing) / (m_minimumColumn + m_spacing));
}

int CardGridLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void CardGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int CardGridLayout::arrange(const QRect& rect, bool apply) const
{
    const int columns = columnsFor(rect.width());
    const int columnWidth = std::max(1, (rect.width() - (columns - 1) * m_spacing) / columns);
    int y = rect.y();
    for (int start = 0; start < m_items.size(); start += columns) {
        int rowHeight = 0;
        const int end = std::min<int>(int(m_items.size()), start + columns);
        for (int i = start; i < end; ++i) {
            QLayoutItem* item = m_items[i];
            const int h = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
        }
        if (apply) {
            for (int i = start; i < end; ++i)
                m_items[i]->setGeometry(
                    QRect(rect.x() + (i - start) * (columnWidth + m_spacing), y, columnWidth, rowHeight));
        }
        y += rowHeight + m_spacing;
    }
    // Takes off the gap added after the last row and the starting y: rows of 50 and 80 with a
    // spacing of 10 give 140.
    return m_items.isEmpty() ? 0 : y - m_spacing - rect.y();
}

} // namespace tirn
