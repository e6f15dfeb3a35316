/*
 * Acts on the main thread for a worker that does the X11 work on the display thread. Requests go
 * out as queued calls on the worker, its signals come back queued, and state is read directly from
 * its atomics or under its mutex. The constructor wires the worker up before the event thread
 * takes ownership; later calls reach it through that thread object.
 */
#include "platform/linux/X11KeyGrabber.h"

#include "platform/linux/X11EarlyKeyGrab.h"
#include "platform/linux/X11KeyGrabWorker.h"

#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

namespace tirn {

X11KeyGrabber::X11KeyGrabber(QByteArray displayName, QObject* parent) : KeyGrabber(parent)
{
    // A queued signal carries copies of its arguments, so this type must be registered before
    // grabFailed can be delivered.
    qRegisterMetaType<tirn::KeyGrabFailure>();
    // The session's grabber goes on with the keys the launch grabbed, if it did.
    std::unique_ptr<X11EarlyKeyGrab> early = displayName.isEmpty() ? X11EarlyKeyGrab::take() : nullptr;
    auto w = std::make_unique<X11KeyGrabWorker>(std::move(displayName), std::move(early));
    // Connected while the worker is still owned here, so nothing it emits on its thread can come
    // before the receivers exist.
    connect(w.get(), &X11KeyGrabWorker::pressed, this, &KeyGrabber::pressed, Qt::QueuedConnection);
    connect(w.get(), &X11KeyGrabWorker::released, this, &KeyGrabber::released, Qt::QueuedConnection);
    connect(w.get(), &X11KeyGrabWorker::grabFailed, this, &KeyGrabber::grabFailed, Qt::QueuedConnection);
    connect(w.get(), &X11KeyGrabWorker::escapePressed, this, &KeyGrabber::escapePressed, Qt::QueuedConnection);
    connect(w.get(), &X11KeyGrabWorker::otherKeyPressed, this, &KeyGrabber::otherKeyPressed, Qt::QueuedConnection);
    m_thread = std::make_unique<X11EventThread>(std::move(w));
}

X11KeyGrabber::~X11KeyGrabber() = default;

X11KeyGrabWorker* X11KeyGrabber::worker() const
{
    return static_cast<X11KeyGrabWorker*>(m_thread->worker());
}

void X11KeyGrabber::grab(const QString& id, const KeyCombination& combination)
{
    X11KeyGrabWorker* w = worker();
    // Returns before the grab is tried; a refusal arrives later as grabFailed. The lambda holds
    // copies because the caller's references may be gone by then.
    QMetaObject::invokeMethod(
        w, [w, id, combination] { w->grab(id, combination); }, Qt::QueuedConnection);
}

void X11KeyGrabber::ungrab(const QString& id)
{
    X11KeyGrabWorker* w = worker();
    QMetaObject::invokeMethod(
        w, [w, id] { w->ungrab(id); }, Qt::QueuedConnection);
}

void X11KeyGrabber::setEscapeWatched(bool on)
{
    X11KeyGrabWorker* w = worker();
    QMetaObject::invokeMethod(
        w, [w, on] { w->setEscapeWatched(on); }, Qt::QueuedConnection);
}

bool X11KeyGrabber::holdsKeyboard() const
{
    return worker()->holding;
}

quint64 X11KeyGrabber::keysTakenWhileHolding() const
{
    return worker()->takenKeys;
}

std::optional<double> X11KeyGrabber::heldSeconds(const QString& id) const
{
    return worker()->heldSeconds(id);
}

QCoro::Task<bool> X11KeyGrabber::readPendingKeys(std::chrono::milliseconds limit)
{
    X11KeyGrabWorker* w = worker();
    // Queued behind earlier grabs and ungrabs. With token 3, an answer of 2 to an earlier call
    // keeps the loop waiting, while 3 or more ends it.
    const quint64 token = ++m_catchUpToken;
    QMetaObject::invokeMethod(
        w, [w, token] { w->catchUp(token); }, Qt::QueuedConnection);
    QElapsedTimer waited;
    waited.start();
    while (w->caughtUp < token) {
        if (waited.elapsed() >= limit.count())
            co_return false;
        // Suspends instead of blocking, so the event loop keeps running; the limit can be overrun
        // by about one such step.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }
    co_return true;
}

void X11KeyGrabber::setKeyPressWatch(bool on)
{
    X11KeyGrabWorker* w = worker();
    QMetaObject::invokeMethod(
        w, [w, on] { w->setKeyPressWatch(on); }, Qt::QueuedConnection);
}

} // namespace tirn
