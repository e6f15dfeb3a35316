/*
 * Paints one history row over the style's own item background and gives the same height for each
 * row. paint takes the values from HistoryListModel's roles and lays the first line out from the
 * left, with the mode at the right edge; the text below goes through linesOf, which calls
 * wrappedLines only for a combination of width, font and text not in its cache. sizeHint must
 * leave room for what paint draws, so a change of margins or fonts touches both.
 */
#include "ui/history/HistoryRowDelegate.h"

#include "ui/common/SymbolIcons.h"
#include "ui/history/HistoryListModel.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace tirn {

namespace {
constexpr int margin = 3;
constexpr int sideMargin = 8;

QFont captionFont(const QFont& base, qreal scale, QFont::Weight weight = QFont::Normal)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * scale);
    f.setWeight(weight);
    return f;
}

// Up to `maxLines` lines of `text` laid out in `width`, the last one elided.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    QString flat = text;
    // QTextLayout breaks a line at the Unicode line separator, not at a newline character.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    layout.beginLayout();
    const QFontMetrics metrics(font);
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line breaks, so it is set before textStart and textLength
        // are read.
        line.setLineWidth(width);
        QString piece = flat.mid(line.textStart(), line.textLength());
        if (i == maxLines - 1 && line.textStart() + line.textLength() < flat.size()) {
            // Only what the line can hold is measured for the ellipsis, not the rest of the text.
            const int holds = 2 * width / std::max(1, metrics.averageCharWidth()) + 2;
            piece = metrics.elidedText(flat.mid(line.textStart(), holds).simplified(), Qt::ElideRight, width);
        }
        lines << piece.replace(QChar::LineSeparator, QLatin1Char(' '));
    }
    layout.endLayout();
    return lines;
}
} // namespace

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The style draws only the background and the selection; its text and icon would lie under
    // what is painted here.
    opt.text.clear();
    opt.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    // The two weaker colours derive from this one, so they follow the highlight on a selected row.
    const QColor primary = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    QColor secondary = primary;
    secondary.setAlphaF(0.65);
    QColor tertiary = primary;
    tertiary.setAlphaF(0.45);

    const QRect area = option.rect.adjusted(sideMargin, margin, -sideMargin, -margin);
    const QFont dateFont = captionFont(option.font, 0.9, QFont::DemiBold);
    const QFont smallFont = captionFont(option.font, 0.82);
    const QFontMetrics dateMetrics(dateFont);
    const QFontMetrics smallMetrics(smallFont);
    const int firstLine = dateMetrics.height();

    const QDateTime created = index.data(HistoryListModel::createdAtRole).toDateTime().toLocalTime();
    const QLocale locale;
    const QString date = locale.toString(created.date(), QLocale::ShortFormat);
    const QString time = timeText(created.time(), locale);
    int x = area.left();
    painter->setFont(dateFont);
    painter->setPen(primary);
    painter->drawText(QRect(x, area.top(), dateMetrics.horizontalAdvance(date), firstLine), Qt::AlignVCenter, date);
    x += dateMetrics.horizontalAdvance(date) + 6;
    painter->setFont(smallFont);
    painter->setPen(tertiary);
    painter->drawText(QRect(x, area.top(), smallMetrics.horizontalAdvance(time), firstLine), Qt::AlignVCenter, time);
    x += smallMetrics.horizontalAdvance(time) + 6;
    if (index.data(HistoryListModel::enhancedRole).toBool()) {
        const int size = smallMetrics.height();
        const QPixmap wand = SymbolIcons::icon(QStringLiteral("wand.and.stars")).pixmap(size, size);
        if (!wand.isNull())
            painter->drawPixmap(x, area.top() + (firstLine - size) / 2, wand);
        else
            painter->drawText(QRect(x, area.top(), size, firstLine), Qt::AlignCenter, QStringLiteral("✦"));
    }
    const QString mode = index.data(HistoryListModel::modeNameRole).toString();
    // The mode gets at most a third of the width, 94 pixels of 284.
    if (!mode.isEmpty()) {
        painter->setPen(secondary);
        painter->drawText(QRect(area.left(), area.top(), area.width(), firstLine), Qt::AlignRight | Qt::AlignVCenter,
                          smallMetrics.elidedText(mode, Qt::ElideRight, area.width() / 3));
    }

    const bool pending = index.data(HistoryListModel::pendingRole).toBool();
    QFont textFont = option.font;
    // Set before the lines are asked for: the italic font breaks lines elsewhere and has its own
    // cache entries.
    textFont.setItalic(pending);
    painter->setFont(textFont);
    painter->setPen(pending ? secondary : primary);
    const QFontMetrics textMetrics(textFont);
    int y = area.top() + firstLine + margin;
    for (const QString& line : linesOf(index.data(Qt::DisplayRole).toString(), textFont, area.width())) {
        painter->drawText(QRect(area.left(), y, area.width(), textMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          line);
        y += textMetrics.height();
    }
    painter->restore();
}

QStringList HistoryRowDelegate::linesOf(const QString& text, const QFont& font, int width) const
{
    // Line breaks depend on the three parts of the key, so a resized list or a changed text finds
    // no stale lines; past 1000 entries the cache drops the least recently used.
    const QString key = QString::number(width) + QLatin1Char('/') + font.key() + QLatin1Char('/') + text;
    if (const QStringList* known = m_lines.object(key))
        return *known;
    QStringList lines = wrappedLines(text, font, width, 2);
    // The cache owns this copy and may delete it at a later insert, hence lists are returned by
    // value.
    m_lines.insert(key, new QStringList(lines));
    return lines;
}

QString HistoryRowDelegate::timeText(const QTime& time, const QLocale& locale)
{
    // "HH:mm:ss" becomes "HH:mm" and "h:mm:ss AP" becomes "h:mm AP".
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    return locale.toString(time, format);
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics dateMetrics(captionFont(option.font, 0.9, QFont::DemiBold));
    const QFontMetrics textMetrics(option.font);
    // Room for two text lines even when the text has one, as the list treats its rows as uniform
    // in size. A date font 16 high and a text font 18 high give 12 + 16 + 36 = 64.
    return {300, margin * 4 + dateMetrics.height() + 2 * textMetrics.height()};
}

} // namespace tirn
