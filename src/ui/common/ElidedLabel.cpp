/*
 * Draws a plain text cut to the label's width while QLabel keeps the whole of it. linesAt does the
 * wrapping and the elision, and shownLines, isElided, heightForWidth and paintEvent all go through
 * it, so what is measured, reported and painted agrees. It caches nothing: each call lays the text
 * out again from the current text and font. The size hints let a layout shrink the label, and the
 * tool tip and the copy action then give the text in full.
 */
#include "ui/common/ElidedLabel.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tirn {

namespace {

// The characters a label keeps room for at the least, the ellipsis among them.
const QString kLeastShown = QStringLiteral("Mm…");
// The width a label of several lines asks for, in average characters.
constexpr int kWrappedCharacters = 40;

} // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : ElidedLabel(text, 1, Qt::ElideRight, parent)
{
}

// m_mode is chosen from m_maxLines, so the header must keep declaring m_maxLines first. Several
// lines are always cut at the end, whatever mode is given.
ElidedLabel::ElidedLabel(const QString& text, int maxLines, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent), m_maxLines(std::max(maxLines, 1)), m_mode(m_maxLines > 1 ? Qt::ElideRight : mode)
{
    setTextFormat(Qt::PlainText);
    // With several lines the hinted height is a floor, so that a layout does not squeeze lines
    // out.
    setSizePolicy(QSizePolicy::Preferred, m_maxLines > 1 ? QSizePolicy::Minimum : QSizePolicy::Preferred);
    auto* copy = new QAction(tr("Copier"), this);
    // Reads the label when triggered, so it copies the current text; this-> is needed because the
    // constructor's parameter hides text().
    connect(copy, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(this->text()); });
    addAction(copy);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

int ElidedLabel::textWidth() const
{
    return std::max(contentsRect().width() - 2 * margin(), 1);
}

QStringList ElidedLabel::linesAt(int width, bool* elided) const
{
    const QFontMetrics metrics(font());
    QString whole = text();
    if (m_maxLines == 1) {
        // Done before the comparison below, so a newline alone does not count as a cut.
        whole.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString shown = metrics.elidedText(whole, m_mode, width);
        if (elided)
            *elided = shown != whole;
        return {shown};
    }
    // One character replaces another, so the layout breaks where the newlines were and its offsets
    // still fit the string.
    whole.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    bool cut = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last line allowed takes all the text left, not only what wrapped onto it, so that
        // elidedText can tell whether it fits. With m_maxLines at 2, this is the second line.
        if (lines.size() == m_maxLines - 1) {
            QString rest = whole.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            cut = shown != rest;
            lines.append(shown);
            break;
        }
        lines.append(whole.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator));
    }
    layout.endLayout();
    if (elided)
        *elided = cut;
    return lines;
}

QStringList ElidedLabel::shownLines() const
{
    return linesAt(textWidth());
}

bool ElidedLabel::isElided() const
{
    bool elided = false;
    linesAt(textWidth(), &elided);
    return elided;
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    // Rounded up, and a pixel more: the elision measures the text to the fraction of a pixel.
    const QFontMetricsF exact(font());
    int width = 0;
    for (const QString& line : text().split(QLatin1Char('\n')))
        width = std::max(width, int(std::ceil(exact.horizontalAdvance(line))) + 1);
    if (m_maxLines > 1)
        width = std::min(width, metrics.averageCharWidth() * kWrappedCharacters);
    // heightForWidth takes the outer width and removes the margins itself, so they are added
    // first.
    const int height = m_maxLines > 1 ? heightForWidth(width + margins.left() + margins.right())
                                      : metrics.height() + margins.top() + margins.bottom();
    return {width + margins.left() + margins.right(), height};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    // A text narrower than the sample asks for no more than its own width.
    const int width =
        std::min(metrics.horizontalAdvance(kLeastShown), sizeHint().width() - margins.left() - margins.right());
    return {width + margins.left() + margins.right(), metrics.height() + margins.top() + margins.bottom()};
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    const int lines = int(linesAt(std::max(width - margins.left() - margins.right(), 1)).size());
    // Three lines with a spacing of 17 and margins of 2 above and below give 51 + 4 = 55.
    return std::max(lines, 1) * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom();
}

bool ElidedLabel::event(QEvent* event)
{
    // The whole text, where the label shows only some of it and says nothing else itself.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // Handled in both cases, so QLabel does not go on to answer the event itself.
        return true;
    }
    // Both change what the size hints return, so the layout must ask for them again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange)
        updateGeometry();
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    // Replaces QLabel's painting entirely, as that would draw the text uncut.
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QStringList lines = linesAt(area.width());
    const int lineSpacing = QFontMetrics(font()).lineSpacing();
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    // One line lies where the label's alignment puts it; several go down from the top.
    int top = area.top();
    // In an area 30 high, a line spacing of 18 starts 6 down.
    if (lines.size() == 1 && (alignment() & Qt::AlignVCenter))
        top = area.top() + (area.height() - lineSpacing) / 2;
    for (const QString& line : lines) {
        const QRect box(area.left(), top, area.width(), lineSpacing);
        style()->drawItemText(&painter, box, int(horizontal | Qt::AlignVCenter), palette(), isEnabled(), line,
                              foregroundRole());
        top += lineSpacing;
    }
}

} // namespace tirn
