#include "ui/common/MarkdownHighlighter.h"

#include <QFontInfo>

namespace tirn {

MarkdownHighlighter::MarkdownHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
}

double MarkdownHighlighter::bodyPointSize() const
{
    const double size = m_bodyFont.pointSizeF();
    return size > 0 ? size : QFontInfo(m_bodyFont).pointSizeF();
}

QTextCharFormat MarkdownHighlighter::format(const MarkdownCharStyle& style) const
{
    QTextCharFormat out;
    QFont font = m_bodyFont;
    if (style.headingLevel > 0) {
        font.setPointSizeF(bodyPointSize() + MarkdownStyler::headingSizeIncrease(style.headingLevel));
        font.setWeight(MarkdownStyler::headingIsBold(style.headingLevel) ? QFont::Bold : QFont::DemiBold);
    }
    if (style.bold)
        font.setWeight(QFont::Bold);
    if (style.italic)
        font.setItalic(true);
    QColor color = m_colors.label;
    if (style.listMarker)
        color = m_colors.listMarker;
    if (style.markup == MarkdownCharStyle::Markup::dimmed) {
        color = m_colors.dimmedMarkup;
    } else if (style.markup == MarkdownCharStyle::Markup::hidden) {
        font.setPointSizeF(hiddenPointSize);
        // Next to no width at all; at a size below one pixel the body font would not be used
        // and every hidden sign would be looked up in another font (an emoji font has "#" and
        // "*", drawn from images), which makes laying out a long note many times slower.
        font.setLetterSpacing(QFont::PercentageSpacing, 1);
        color = Qt::transparent;
    }
    out.setFont(font);
    out.setForeground(color);
    if (style.strikethrough)
        out.setFontStrikeOut(true);
    return out;
}

void MarkdownHighlighter::highlightBlock(const QString& text)
{
    if (!m_stylesMarkdown || text.isEmpty())
        return;
    const QList<MarkdownCharStyle> styles =
        MarkdownStyler::styleLine(text, currentBlock().position(), m_selection, m_focused);
    const MarkdownCharStyle plain;
    qsizetype runStart = 0;
    for (qsizetype i = 1; i <= styles.size(); ++i) {
        if (i < styles.size() && styles[i] == styles[runStart])
            continue;
        if (!(styles[runStart] == plain))
            setFormat(int(runStart), int(i - runStart), format(styles[runStart]));
        runStart = i;
    }
}

} // namespace tirn
