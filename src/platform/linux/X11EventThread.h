#pragma once

#include <QByteArray>
#include <QObject>
#include <QThread>

#include <cstdint>
#include <memory>

#include <xcb/xcb.h>

class QSocketNotifier;

namespace tirn {

// A display connection read on a thread of its own, so that neither waiting for the X server
// nor the work done per event ever stalls the user interface. Subclasses live on that thread:
// their slots and `handleEvent` run there, and they report to the main thread through queued
// signals.
class X11EventWorker : public QObject {
    Q_OBJECT
public:
    // An empty name means $DISPLAY. A connection already open (the launch's, `X11EarlyKeyGrab`)
    // becomes the worker's, on `screenNumber`, in place of one of its own.
    explicit X11EventWorker(QByteArray displayName, xcb_connection_t* opened = nullptr, int screenNumber = 0);
    ~X11EventWorker() override;

    bool isConnected() const { return m_connection != nullptr; }

protected:
    xcb_connection_t* connection() const { return m_connection; }
    uint32_t root() const { return m_root; }
    // Called on the worker thread once the connection is open (not called when it fails).
    virtual void connected() = 0;
    // Called on the worker thread for each event; the event is freed afterwards.
    virtual void handleEvent(xcb_generic_event_t* event) = 0;
    // Called on the worker thread when the display cannot be opened or the connection breaks.
    virtual void connectionFailed() {}
    // Sends buffered requests; events that arrived meanwhile are read at once.
    void flush();
    // Waits for the server's answer to a request sent now, then handles every event that came
    // before it: everything the server had sent us when called has been seen.
    void readUpToNow();

private:
    friend class X11EventThread;
    void open();
    void close();
    void readEvents();

    QByteArray m_displayName;
    xcb_connection_t* m_opened = nullptr;
    int m_openedScreen = 0;
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    QSocketNotifier* m_notifier = nullptr;
};

// Owns the thread that a worker runs on. The worker is opened when the thread starts and
// closed, on its own thread, before the thread ends.
class X11EventThread {
public:
    explicit X11EventThread(std::unique_ptr<X11EventWorker> worker);
    ~X11EventThread();

    X11EventWorker* worker() const { return m_worker.get(); }

private:
    QThread m_thread;
    std::unique_ptr<X11EventWorker> m_worker;
};

} // namespace tirn
