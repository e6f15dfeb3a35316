#include "platform/linux/X11DisplayLoss.h"

#include "base/DebugLog.h"
#include "platform/DisplayLoss.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <glib.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace tirn {

namespace {

std::mutex s_endingMutex;
X11DisplayLoss::Ending s_ending;
std::atomic<bool> s_endingStarted{false};
std::atomic<QtMessageHandler> s_previousHandler{nullptr};
// The GLib source through which Qt reads its connection on the main thread's loop.
std::atomic<GSource*> s_qtSource{nullptr};

// Whether `source`'s dispatch is Qt's X11 platform's own.
bool isQtsDisplaySource(GSource* source)
{
    if (!source || !source->source_funcs || !source->source_funcs->dispatch)
        return false;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(source->source_funcs->dispatch), &info) == 0 || !info.dli_fname)
        return false;
    return std::strstr(info.dli_fname, "XcbQpa") != nullptr || std::strstr(info.dli_fname, "libqxcb") != nullptr;
}

// Keeps `source` once it is known to be Qt's.
void rememberQtsSource(GSource* source)
{
    GSource* none = nullptr;
    if (isQtsDisplaySource(source) && s_qtSource.compare_exchange_strong(none, source))
        g_source_ref(source);
}

// Every event of Qt's connection passes here while Qt's source dispatches it: the first one
// tells which source that is.
class QtSourceCatcher : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void*, qintptr*) override
    {
        if (!s_qtSource.load() && eventType == "xcb_generic_event_t")
            rememberQtsSource(g_main_current_source());
        return false;
    }
};

bool onTheMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Qt reads its dead connection no more on the main thread's loop (where it would end the
// process); false when that cannot be done.
bool stopQtsReading()
{
    if (onTheMainThread())
        rememberQtsSource(g_main_current_source());
    GSource* source = s_qtSource.load();
    if (!source)
        return false;
    g_source_destroy(source);
    return true;
}

// The ending, once; on the main thread. Returns only when there is none.
void runEnding(const char* seenBy)
{
    X11DisplayLoss::Ending ending;
    {
        const std::lock_guard lock(s_endingMutex);
        ending = s_ending;
    }
    if (!ending || s_endingStarted.exchange(true))
        return;
    debugLog(QStringLiteral("APP affichage perdu (%1) — fermeture comme « Quitter Tirn »").arg(QLatin1String(seenBy)),
             QStringLiteral("APP"));
    ending();
    // The ending ends the process; one that came back must not leave it to Qt's end.
    ::_exit(EXIT_FAILURE);
}

void postEnding(const char* seenBy)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [seenBy] { runEnding(seenBy); }, Qt::QueuedConnection);
}

// Qt warns just before it ends the process, on the main thread, when it finds its connection
// broken: the end runs from here instead, never returning.
void takeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (const QtMessageHandler previous = s_previousHandler.load())
        previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type != QtWarningMsg || !message.startsWith(QLatin1String("The X11 connection broke")) || !onTheMainThread())
        return;
    DisplayLoss::markHappened();
    if (stopQtsReading())
        runEnding("xcb");
}

// A display whose exit handler is this one outlives the server: its calls fail.
void surviveTheLoss(Display*, void*)
{
}

// Xlib's I/O error on any display of the process, on the thread that made the call.
int takeIoError(Display* display)
{
    DisplayLoss::markHappened();
    const bool survives = display && display->exit_handler == &surviveTheLoss;
    const bool stopped = stopQtsReading();
    if (survives) {
        postEnding("xlib");
        return 0;
    }
    // Xlib ends the process once this returns: the end runs first, or this thread waits for
    // it to end the process.
    if (onTheMainThread()) {
        if (stopped)
            runEnding("xlib");
        return 0;
    }
    postEnding("xlib");
    for (;;)
        ::pause();
}

} // namespace

void X11DisplayLoss::install()
{
    static bool installed = false;
    if (installed || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    installed = true;
    static QtSourceCatcher catcher;
    qApp->installNativeEventFilter(&catcher);
    s_previousHandler = qInstallMessageHandler(&takeMessage);
    // Qt's own display is not one that outlives the loss: Xlib cannot go on after it, and a call
    // that meets it runs the end at once.
    XSetIOErrorHandler(&takeIoError);
}

void X11DisplayLoss::setEnding(Ending ending)
{
    const std::lock_guard lock(s_endingMutex);
    s_ending = std::move(ending);
}

void X11DisplayLoss::watch(_XDisplay* display)
{
    if (display)
        XSetIOErrorExitHandler(display, &surviveTheLoss, nullptr);
}

} // namespace tirn
