#include "ui/common/MarkdownHighlighter.h"

#include <QElapsedTimer>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace tirn {

namespace {

// A block whose look was never set for the styles as they are.
constexpr int waitingState = -1;

} // namespace

MarkdownHighlighter::MarkdownHighlighter(QTextDocument* document) : QObject(document), m_document(document)
{
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &MarkdownHighlighter::styleSlice);
    connect(document, &QTextDocument::contentsChange, this, &MarkdownHighlighter::onContentsChange);
}

void MarkdownHighlighter::setBodyFont(const QFont& font)
{
    m_bodyFont = font;
    m_formats.clear();
}

void MarkdownHighlighter::setColors(const Colors& colors)
{
    m_colors = colors;
    m_formats.clear();
}

double MarkdownHighlighter::bodyPointSize() const
{
    const double size = m_bodyFont.pointSizeF();
    return size > 0 ? size : QFontInfo(m_bodyFont).pointSizeF();
}

QTextCharFormat MarkdownHighlighter::format(const MarkdownCharStyle& style) const
{
    // A long note has few distinct looks and many lines: each look is made once.
    for (const auto& [known, made] : m_formats)
        if (known == style)
            return made;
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
    m_formats.emplace_back(style, out);
    return out;
}

bool MarkdownHighlighter::isStyled(const QTextBlock& block) const
{
    return block.userState() == m_generation;
}

bool MarkdownHighlighter::applyStyle(const QTextBlock& block)
{
    QList<QTextLayout::FormatRange> ranges;
    const QString text = block.text();
    if (m_stylesMarkdown && !text.isEmpty()) {
        const QList<MarkdownCharStyle> styles =
            MarkdownStyler::styleLine(text, block.position(), m_selection, m_focused);
        const MarkdownCharStyle plain;
        qsizetype runStart = 0;
        for (qsizetype i = 1; i <= styles.size(); ++i) {
            if (i < styles.size() && styles[i] == styles[runStart])
                continue;
            if (!(styles[runStart] == plain))
                ranges.append({int(runStart), int(i - runStart), format(styles[runStart])});
            runStart = i;
        }
    }
    QTextBlock styled = block;
    styled.setUserState(m_generation);
    QTextLayout* layout = block.layout();
    if (layout->formats() == ranges)
        return false;
    layout->setFormats(ranges);
    return true;
}

int MarkdownHighlighter::styleWaiting(int first, int last, int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    int runStart = -1;
    int runEnd = -1;
    // Only the lines whose look changed are laid out again, a stretch at a time.
    const auto layOutRun = [&] {
        if (runStart >= 0)
            m_document->markContentsDirty(runStart, runEnd - runStart);
        runStart = -1;
    };
    const bool wasApplying = std::exchange(m_applying, true);
    int number = std::max(first, 0);
    for (QTextBlock block = m_document->findBlockByNumber(number); block.isValid() && number <= last;
         block = block.next(), ++number) {
        if (budgetMs >= 0 && number > first && (number - first) % 32 == 0 && clock.elapsed() >= budgetMs)
            break;
        if (isStyled(block) || !applyStyle(block)) {
            layOutRun();
            continue;
        }
        if (runStart < 0)
            runStart = block.position();
        runEnd = block.position() + block.length();
    }
    layOutRun();
    m_applying = wasApplying;
    return number;
}

void MarkdownHighlighter::styleSlice()
{
    m_nextWaiting = styleWaiting(m_nextWaiting, m_document->blockCount() - 1, sliceMs);
    if (m_nextWaiting >= m_document->blockCount())
        m_slices.stop();
}

void MarkdownHighlighter::onContentsChange(int position, int removed, int added)
{
    Q_UNUSED(removed);
    if (m_applying)
        return;
    const int end = std::max(m_document->characterCount() - 1, 0);
    QTextBlock block = m_document->findBlock(std::clamp(position, 0, end));
    const QTextBlock last = m_document->findBlock(std::clamp(position + added, 0, end));
    if (!block.isValid() || !last.isValid())
        return;
    const int count = last.blockNumber() - block.blockNumber() + 1;
    // The lines the edit touched have a new text: their look is set again.
    for (int n = 0; n < count && block.isValid(); ++n, block = block.next()) {
        QTextBlock changed = block;
        changed.setUserState(waitingState);
    }
    const int first = last.blockNumber() - count + 1;
    if (count <= linesStyledAtOnce) {
        // Within the change: its layout, which follows, takes the new looks in.
        styleWaiting(first, last.blockNumber());
        return;
    }
    m_nextWaiting = m_slices.isActive() ? std::min(m_nextWaiting, first) : first;
    m_slices.start();
}

void MarkdownHighlighter::rehighlight()
{
    if (++m_generation == waitingState)
        ++m_generation;
    if (m_document->blockCount() <= linesStyledAtOnce) {
        m_slices.stop();
        styleWaiting(0, m_document->blockCount() - 1);
        return;
    }
    m_nextWaiting = 0;
    m_slices.start();
}

void MarkdownHighlighter::rehighlightBlock(const QTextBlock& block)
{
    if (!block.isValid())
        return;
    const bool wasApplying = std::exchange(m_applying, true);
    // One edit of formats alone: those who follow the document's changes hear of it.
    QTextCursor cursor(block);
    cursor.beginEditBlock();
    if (applyStyle(block))
        m_document->markContentsDirty(block.position(), block.length());
    cursor.endEditBlock();
    m_applying = wasApplying;
}

void MarkdownHighlighter::ensureStyled(const QTextBlock& first, int count)
{
    if (first.isValid() && count > 0)
        styleWaiting(first.blockNumber(), first.blockNumber() + count - 1);
}

} // namespace tirn
