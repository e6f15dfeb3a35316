/*
 * Lays items out from left to right and wraps them. A single walk, arrange, serves both the height
 * question and the real placement: heightForWidth runs it without moving anything and setGeometry
 * runs it again to place the items, so the two agree on where lines break. Empty items, such as
 * hidden widgets, take neither room nor spacing.
 */
#include "ui/common/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace tirn {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : ItemListLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// All on one line.
QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items()) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? m_spacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

// As narrow as its widest item; the height follows the width (heightForWidth).
QSize FlowLayout::minimumSize() const
{
    int width = 0;
    for (const QLayoutItem* item : items())
        if (!item->isEmpty())
            width = std::max(width, item->minimumSize().width());
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), 0);
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : items()) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Margins wider than the rect leave a negative area width, which counts as 0 here.
        const int width = std::min(hint.width(), std::max(area.width(), 0));
        // The first test keeps a line's first item from wrapping and leaving a blank line above
        // it. In an area 100 wide with spacing 10, items of 60 and 40 would end at 110, so the
        // second wraps.
        if (x > area.x() && x + width > area.x() + area.width()) {
            x = area.x();
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), QSize(width, hint.height())));
        x += width + m_spacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    const QMargins margins = contentsMargins();
    // y started below the top margin, so that margin is already counted.
    return y + lineHeight - rect.y() + margins.bottom();
}

} // namespace tirn
