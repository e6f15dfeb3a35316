#include "ui/common/PaintHold.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

namespace tirn {

PaintHold::PaintHold(std::chrono::milliseconds limit, QObject* parent) : QObject(parent)
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(limit);
    connect(&m_limit, &QTimer::timeout, this, &PaintHold::release);
}

PaintHold::~PaintHold()
{
    release();
}

void PaintHold::hold()
{
    if (m_held)
        return;
    m_held = true;
    QCoreApplication::instance()->installEventFilter(this);
    m_limit.start();
}

void PaintHold::release()
{
    if (!m_held)
        return;
    m_held = false;
    m_limit.stop();
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    // Each window draws at its next turn what it was asked to draw meanwhile: the widgets' own
    // repaint bookkeeping still holds it, waiting for the request that was not delivered.
    for (const QPointer<QWidget>& window : std::exchange(m_waiting, {}))
        if (window)
            QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

bool PaintHold::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::UpdateRequest || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow())
        return false;
    if (!m_waiting.contains(window))
        m_waiting.append(window);
    return true;
}

} // namespace tirn
