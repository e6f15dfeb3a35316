/*
 * Shows a prompt's name above its text and folds the text by limiting the label's height. The
 * frame's own mouse handler and an event filter on the text label both lead to toggle(), which
 * flips the flag and calls render(). That method draws the chevron and sets the height from the
 * flag, so the two cannot disagree.
 */
#include "ui/prompts/CurrentPromptBlock.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tirn {

CurrentPromptBlock::CurrentPromptBlock(const QString& promptName, const QString& prompt, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("currentPromptBlock"));
    setStyleSheet(QStringLiteral("#currentPromptBlock { background: rgba(128, 128, 128, 28); border-radius: 12px; }"));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(4);
    auto* row = new QHBoxLayout;
    m_title = new QLabel(tr("Prompt actuel — %1").arg(promptName), this);
    m_title->setTextFormat(Qt::PlainText);
    QFont caption = m_title->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    QFont captionBold = caption;
    captionBold.setWeight(QFont::DemiBold);
    m_title->setFont(captionBold);
    m_title->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_title, 1);
    m_chevron = new QLabel(this);
    row->addWidget(m_chevron);
    layout->addLayout(row);
    m_text = new QLabel(prompt, this);
    m_text->setObjectName(QStringLiteral("currentPromptText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setFont(caption);
    m_text->setForegroundRole(QPalette::PlaceholderText);
    // A selectable label handles the mouse itself, so clicks on the text are watched through this
    // filter as well as in the frame's own handler.
    m_text->installEventFilter(this);
    layout->addWidget(m_text);
    render();
}

void CurrentPromptBlock::toggle()
{
    m_expanded = !m_expanded;
    render();
}

void CurrentPromptBlock::render()
{
    // A chevron pointing up while unfolded, down while folded.
    const qreal ratio = devicePixelRatioF();
    const int side = 10;
    // Sized in physical pixels: at a ratio of 2 the pixmap is 20 by 20, yet is drawn in
    // coordinates from 0 to 10.
    QPixmap chevron(QSize(side, side) * ratio);
    chevron.setDevicePixelRatio(ratio);
    chevron.fill(Qt::transparent);
    QPainter painter(&chevron);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::PlaceholderText), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal top = 3.5;
    const qreal bottom = 6.5;
    // y grows downwards: unfolded, the tip is at 3.5 and the ends at 6.5, so it points up; folded,
    // they swap.
    const qreal tip = m_expanded ? top : bottom;
    const qreal ends = m_expanded ? bottom : top;
    painter.drawPolyline(QPolygonF{QPointF(2, ends), QPointF(side / 2.0, tip), QPointF(side - 2, ends)});
    painter.end();
    m_chevron->setPixmap(chevron);
    // A maximum, so a shorter text takes less. With a line spacing of 15, folding stops at 60.
    m_text->setMaximumHeight(m_expanded ? QWIDGETSIZE_MAX : foldedLines * m_text->fontMetrics().lineSpacing());
}

void CurrentPromptBlock::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        toggle();
    QFrame::mouseReleaseEvent(event);
}

bool CurrentPromptBlock::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Releasing after a drag leaves a selection, which must not fold the text under the user.
        if (mouse->button() == Qt::LeftButton && !m_text->hasSelectedText())
            toggle();
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace tirn
