/*
 * Restores a window's geometry when it is made, then watches the window's events to save it again.
 * Each move, resize or change of state restarts a single-shot timer, and its timeout takes the
 * geometry and hands it to a serial queue for writing. Hiding the window saves at once if the
 * timer is still running.
 */
#include "ui/shell/WindowPlacement.h"

#include "base/SerialQueue.h"
#include "base/SettingsSuite.h"

#include <QEvent>
#include <QWidget>

namespace tirn {

namespace {

SerialQueue& writes()
{
    // One serial queue for all windows keeps the writes in the order asked, so an older geometry
    // cannot replace a newer one.
    static SerialQueue queue("tirn.windowPlacement");
    return queue;
}

} // namespace

WindowPlacement::WindowPlacement(QWidget& window, QString key)
    : QObject(&window), m_window(window), m_key(std::move(key))
{
    if (const std::optional<QByteArray> kept = SettingsSuite::standard().data(m_key))
        m_window.restoreGeometry(*kept);
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &WindowPlacement::keep);
    m_window.installEventFilter(this);
}

void WindowPlacement::keepPending()
{
    if (m_settle.isActive())
        keep();
}

void WindowPlacement::keep()
{
    m_settle.stop();
    // A window never shown has no place of its own yet.
    if (!m_shown)
        return;
    // Read here because widgets belong to the main thread; the queued write holds only copies and
    // does not need the window any more.
    const QByteArray geometry = m_window.saveGeometry();
    const QString key = m_key;
    writes().async([key, geometry] { SettingsSuite::standard().setData(key, geometry); });
}

void WindowPlacement::waitForWrites()
{
    writes().sync([] {});
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window) {
        switch (event->type()) {
        case QEvent::Show:
            m_shown = true;
            break;
        case QEvent::Hide:
            // A window closed while its last move settles keeps that move.
            keepPending();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            // Starting again resets the delay: moves at 0, 100 and 200 ms give one save, at about
            // 600 ms.
            m_settle.start();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tirn
