#include "ui/shell/FirstFrameGate.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace tirn {

FirstFrameGate::FirstFrameGate(std::chrono::milliseconds limit, QObject* parent) : QObject(parent)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &FirstFrameGate::open);
    // Until a window is watched (a run that shows none).
    m_limit.start(limit);
}

void FirstFrameGate::whenOpen(std::function<void()> work)
{
    if (m_open)
        work();
    else
        m_waiting.push_back(std::move(work));
}

void FirstFrameGate::watch(QWidget* window)
{
    if (m_open || m_window)
        return;
    // Counted again from here: a start-up slower than the limit, which has not let the timer
    // fire yet, still lets the window paint first.
    m_limit.start();
    if (!window)
        return;
    m_window = window->windowHandle();
    if (!m_window)
        return;
    if (m_window->isExposed())
        openAfterThisFrame();
    else
        m_window->installEventFilter(this);
}

bool FirstFrameGate::eventFilter(QObject* watched, QEvent* event)
{
    // The window is marked exposed before the event reaches it, and paints the exposed
    // region while it handles the event.
    if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
        m_window->removeEventFilter(this);
        openAfterThisFrame();
    }
    return false;
}

void FirstFrameGate::openAfterThisFrame()
{
    QTimer::singleShot(0, this, &FirstFrameGate::open);
}

void FirstFrameGate::open()
{
    if (m_open)
        return;
    m_open = true;
    m_limit.stop();
    if (m_window)
        m_window->removeEventFilter(this);
    // Work started now may ask for more work; it runs at once.
    std::vector<std::function<void()>> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& work : waiting)
        work();
}

} // namespace tirn
