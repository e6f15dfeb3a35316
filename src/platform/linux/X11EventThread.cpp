/*
 * Keeps an xcb connection and its events on a dedicated thread. When the thread starts, open()
 * takes the connection it was given or makes one, finds the root window and sets a notifier on the
 * socket; each wake-up drains xcb's queue into handleEvent. A null m_connection means not open
 * yet, failed or closed, so the methods test it first. A failure, at opening or later, drops the
 * connection and then calls connectionFailed. Destroying the X11EventThread closes the connection
 * on its own thread before joining it.
 */
#include "platform/linux/X11EventThread.h"

#include "platform/DisplayLoss.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <utility>

#include <xcb/xcb.h>

namespace tirn {

namespace {

// Whether the display's server still takes a connection: one that broke because the server
// went away (a log-out that ends the display, a crash) cannot be made again.
bool serverAnswers(const QByteArray& displayName)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    const bool answers = c && !xcb_connection_has_error(c);
    if (c)
        xcb_disconnect(c);
    return answers;
}

} // namespace

X11EventWorker::X11EventWorker(QByteArray displayName, xcb_connection_t* opened, int screenNumber)
    : m_displayName(std::move(displayName)), m_opened(opened), m_openedScreen(screenNumber)
{
}

X11EventWorker::~X11EventWorker()
{
    // Still set only if open() never ran: open() empties it when it takes the connection over.
    if (m_opened)
        xcb_disconnect(m_opened);
    if (m_connection)
        xcb_disconnect(m_connection);
}

void X11EventWorker::open()
{
    int screenNumber = std::exchange(m_openedScreen, 0);
    xcb_connection_t* c = std::exchange(m_opened, nullptr);
    if (!c)
        c = xcb_connect(m_displayName.isEmpty() ? nullptr : m_displayName.constData(), &screenNumber);
    // xcb_connect reports failure through an error state on a non-null object, which must still be
    // disconnected.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        connectionFailed();
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    // The screen number was past the last screen: with one screen and number 1, a single step
    // leaves rem at 0.
    if (!it.rem) {
        xcb_disconnect(c);
        connectionFailed();
        return;
    }
    m_connection = c;
    m_root = it.data->root;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11EventWorker::readEvents);
    connected();
    flush();
}

void X11EventWorker::close()
{
    // The notifier goes first, while the descriptor it watches is still open.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_connection) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
}

void X11EventWorker::flush()
{
    if (!m_connection)
        return;
    xcb_flush(m_connection);
    // Replies waited for by the subclass may have queued events without the socket becoming
    // readable again.
    QMetaObject::invokeMethod(this, &X11EventWorker::readEvents, Qt::QueuedConnection);
}

void X11EventWorker::readUpToNow()
{
    if (!m_connection)
        return;
    // The reply itself is of no use: waiting for it pulls the events sent before it into xcb's
    // queue.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    readEvents();
}

void X11EventWorker::readEvents()
{
    if (!m_connection)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        handleEvent(event);
        free(event);
        // A handler that calls readUpToNow() can find the connection broken and close it, leaving
        // nothing to poll.
        if (!m_connection)
            return;
    }
    // A null event means either an empty queue or a broken connection; only this tells them apart.
    if (xcb_connection_has_error(m_connection)) {
        close();
        // Said before the failure is: what it leads to must not turn to the display.
        if (!serverAnswers(m_displayName))
            DisplayLoss::markHappened();
        connectionFailed();
    }
}

X11EventThread::X11EventThread(std::unique_ptr<X11EventWorker> worker) : m_worker(std::move(worker))
{
    m_thread.setObjectName(QStringLiteral("x11-events"));
    // Moved before the start, so that open(), invoked with the worker as context, runs on the new
    // thread.
    m_worker->moveToThread(&m_thread);
    X11EventWorker* w = m_worker.get();
    QObject::connect(&m_thread, &QThread::started, w, [w] { w->open(); });
    m_thread.start();
}

X11EventThread::~X11EventThread()
{
    if (m_thread.isRunning()) {
        X11EventWorker* w = m_worker.get();
        // Blocks until the worker has closed, since its notifier belongs to that thread and the
        // event loop must still be running to do it.
        QMetaObject::invokeMethod(
            w, [w] { w->close(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
}

} // namespace tirn
