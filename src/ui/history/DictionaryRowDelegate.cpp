/*
 * Paints a dictionary row in two layers: the widget's style draws the item without its text, then
 * the marks and one or two lines of text go on top. The marks are placed first, each narrowing the
 * area left for the text. sizeHint() must reserve the height that paint() fills, so both use the
 * same margin, small font scale and replacementLine().
 */
#include "ui/history/DictionaryRowDelegate.h"

#include "ui/common/SymbolIcons.h"

#include <QApplication>
#include <QPainter>

namespace tirn {

namespace {
// Pixels: `margin` above and below the content, `sideMargin` at its left and right, `spacing`
// between a mark and the text.
constexpr int margin = 4;
constexpr int sideMargin = 8;
constexpr int spacing = 6;

QFont scaled(const QFont& base, qreal scale)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * scale);
    return f;
}

// An empty result means the row has a single line; a missing role reads as an empty string too.
QString replacementLine(const QModelIndex& index)
{
    const QString replacement = index.data(DictionaryRowDelegate::replacementRole).toString();
    return replacement.isEmpty() ? QString() : QStringLiteral("→ ") + replacement;
}
} // namespace

void DictionaryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // initStyleOption has just put the term in; left there, the style would draw it beneath the
    // text painted below.
    opt.text.clear();
    const QWidget* widget = option.widget;
    (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The view uses one painter for its rows, so the font and pen set here must not carry over to
    // the next.
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // Derived from `primary`, so the second line also follows the selection's colour.
    QColor secondary = primary;
    secondary.setAlphaF(0.65);
    QRect area = option.rect.adjusted(sideMargin, margin, -sideMargin, -margin);
    const QFont small = scaled(option.font, 0.82);
    const QFontMetrics smallMetrics(small);

    if (index.data(pinnedRole).toBool()) {
        painter->setFont(small);
        painter->setPen(QColor(0xff, 0x95, 0x00));
        const QPixmap pin =
            SymbolIcons::icon(QStringLiteral("pin.fill")).pixmap(smallMetrics.height(), smallMetrics.height());
        const QRect box(area.left(), area.top(), smallMetrics.height(), area.height());
        if (!pin.isNull())
            painter->drawPixmap(box.left(), box.center().y() - pin.height() / 2, pin);
        else
            painter->drawText(box, Qt::AlignCenter, QStringLiteral("📌"));
        // With the area starting at 8 and a small font 14 high, the box covers 8 to 21 and the
        // text starts at 27.
        area.setLeft(box.right() + spacing);
    }
    if (index.data(fromLearningRole).toBool()) {
        painter->setFont(small);
        painter->setPen(QColor(0xaf, 0x52, 0xde));
        const QRect box(area.right() - smallMetrics.height(), area.top(), smallMetrics.height(), area.height());
        painter->drawText(box, Qt::AlignCenter, QStringLiteral("✦"));
        area.setRight(box.left() - spacing);
    }
    const QFontMetrics termMetrics(option.font);
    const QString replacement = replacementLine(index);
    const int textHeight = termMetrics.height() + (replacement.isEmpty() ? 0 : 1 + smallMetrics.height());
    int y = area.center().y() - textHeight / 2;
    painter->setFont(option.font);
    painter->setPen(primary);
    painter->drawText(QRect(area.left(), y, area.width(), termMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      termMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
    if (!replacement.isEmpty()) {
        y += termMetrics.height() + 1;
        painter->setFont(small);
        painter->setPen(secondary);
        painter->drawText(QRect(area.left(), y, area.width(), smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(replacement, Qt::ElideRight, area.width()));
    }
    painter->restore();
}

QSize DictionaryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int term = QFontMetrics(option.font).height();
    const int replacement = replacementLine(index).isEmpty() ? 0 : 1 + QFontMetrics(scaled(option.font, 0.82)).height();
    // With a term 17 high and a small font 14 high: 8 + 17 + 15 = 40, or 25 without a replacement.
    return {260, 2 * margin + term + replacement};
}

} // namespace tirn
