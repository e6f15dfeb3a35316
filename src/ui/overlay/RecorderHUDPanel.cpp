/*
 * Holds the overlay's view in a window that stays on top and takes no focus. Whether it is
 * translucent is settled once, in the constructor, and decides how the shape is made: with
 * translucency the view's painting alone gives it, otherwise updateMask cuts the window to the
 * same outline.
 */
#include "ui/overlay/RecorderHUDPanel.h"

#include "platform/DisplayCompositing.h"
#include "ui/overlay/RecorderHUDView.h"

#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

namespace tirn {

RecorderHUDPanel::RecorderHUDPanel(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
      m_translucent(DisplayCompositing::isActive())
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    // Qt otherwise shows tooltips only in active windows, and this one does not become active.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Tirn"));
    // Translucency is a property of the native window, so it is chosen before it exists.
    if (m_translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new RecorderHUDView(this);
    layout->addWidget(m_view);
}

void RecorderHUDPanel::setPlacement(const QSize& size, bool notch)
{
    // The style comes first because updateMask reads it from the view. The mask is then renewed by
    // hand, since an unchanged size brings no resize event and a hidden window gets its event only
    // when shown.
    m_view->setNotchStyle(notch);
    setFixedSize(size);
    updateMask();
}

void RecorderHUDPanel::orderFront()
{
    show();
    raise();
}

void RecorderHUDPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void RecorderHUDPanel::updateMask()
{
    if (m_translucent) {
        clearMask();
        return;
    }
    const QPainterPath shape = RecorderHUDView::outline(size(), m_view->isNotchStyle());
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace tirn
