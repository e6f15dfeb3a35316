#include "platform/linux/GioNetworkPathMonitor.h"

#include <QNetworkInterface>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gio/gio.h>

namespace tirn {

namespace {

GioNetworkPathMonitor::Connectivity connectivityOf(GNetworkConnectivity connectivity)
{
    switch (connectivity) {
    case G_NETWORK_CONNECTIVITY_LOCAL:
        return GioNetworkPathMonitor::Connectivity::local;
    case G_NETWORK_CONNECTIVITY_LIMITED:
        return GioNetworkPathMonitor::Connectivity::limited;
    case G_NETWORK_CONNECTIVITY_PORTAL:
        return GioNetworkPathMonitor::Connectivity::portal;
    case G_NETWORK_CONNECTIVITY_FULL:
        break;
    }
    return GioNetworkPathMonitor::Connectivity::full;
}

// The kinds of the interfaces that are up, as far as their types tell.
void addInterfaces(NetworkPath& path)
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        const auto flags = i.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        switch (i.type()) {
        case QNetworkInterface::Wifi:
            path.usesWifi = true;
            break;
        case QNetworkInterface::Ethernet:
            path.usesWiredEthernet = true;
            break;
        case QNetworkInterface::Virtual:
        case QNetworkInterface::Ppp:
            path.usesOther = true;
            break;
        default:
            break;
        }
    }
}

} // namespace

struct GioNetworkPathMonitor::Watch {
    Handler handler;
    std::thread thread;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;

    mutable std::mutex lock;
    std::condition_variable firstReading;
    bool read = false;
    NetworkPath current;

    static void changed(GNetworkMonitor* monitor, gboolean, gpointer self)
    {
        static_cast<Watch*>(self)->report(monitor);
    }
    static void notified(GObject* monitor, GParamSpec*, gpointer self)
    {
        static_cast<Watch*>(self)->report(G_NETWORK_MONITOR(monitor));
    }

    // On the monitor's thread.
    void report(GNetworkMonitor* monitor)
    {
        NetworkPath path;
        path.status = statusFor(g_network_monitor_get_network_available(monitor),
                                connectivityOf(g_network_monitor_get_connectivity(monitor)));
        if (path.status == NetworkPath::Status::satisfied)
            addInterfaces(path);
        path.isExpensive = g_network_monitor_get_network_metered(monitor);
        {
            const std::lock_guard guard(lock);
            current = path;
            read = true;
        }
        firstReading.notify_all();
        if (handler)
            handler(path);
    }

    void run()
    {
        g_main_context_push_thread_default(context);
        // A monitor delivers its signals to the context that is its thread's default when it
        // is made, and watches the network of the thread that makes it: a monitor of this
        // watch's own, of the kind GIO picks for the session (NetworkManager's, the kernel's
        // routes, a portal's), rather than the process's shared one, made wherever it was
        // first asked for.
        GType kind = G_OBJECT_TYPE(g_network_monitor_get_default());
        GNetworkMonitor* monitor = G_NETWORK_MONITOR(g_initable_new(kind, nullptr, nullptr, nullptr));
        if (!monitor)
            monitor = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
        g_signal_connect(monitor, "network-changed", G_CALLBACK(&Watch::changed), this);
        g_signal_connect(monitor, "notify::connectivity", G_CALLBACK(&Watch::notified), this);
        g_signal_connect(monitor, "notify::network-metered", G_CALLBACK(&Watch::notified), this);
        report(monitor);
        g_main_loop_run(loop);
        g_signal_handlers_disconnect_by_data(monitor, this);
        g_object_unref(monitor);
        g_main_context_pop_thread_default(context);
    }
};

GioNetworkPathMonitor::GioNetworkPathMonitor() : m_watch(std::make_unique<Watch>())
{
    // Before the start nothing is known.
    m_watch->current.status = NetworkPath::Status::requiresConnection;
}

GioNetworkPathMonitor::~GioNetworkPathMonitor()
{
    if (!m_watch->thread.joinable())
        return;
    // Quit from inside the loop: a quit asked before the loop runs would be forgotten.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_watch->loop, nullptr);
    g_source_attach(quit, m_watch->context);
    g_source_unref(quit);
    m_watch->thread.join();
    g_main_loop_unref(m_watch->loop);
    g_main_context_unref(m_watch->context);
}

NetworkPath::Status GioNetworkPathMonitor::statusFor(bool networkAvailable, Connectivity connectivity)
{
    if (!networkAvailable || connectivity == Connectivity::local)
        return NetworkPath::Status::unsatisfied;
    return NetworkPath::Status::satisfied;
}

void GioNetworkPathMonitor::start(Handler handler)
{
    Watch& watch = *m_watch;
    if (watch.thread.joinable())
        return;
    {
        const std::lock_guard guard(watch.lock);
        // Taken to be online until the monitor has said otherwise.
        watch.current.status = NetworkPath::Status::satisfied;
    }
    watch.handler = std::move(handler);
    watch.context = g_main_context_new();
    watch.loop = g_main_loop_new(watch.context, FALSE);
    watch.thread = std::thread([&watch] { watch.run(); });
    // The monitor's first reading asks NetworkManager over the system bus or reads the routes:
    // a bus that does not answer must not hold the start-up.
    std::unique_lock guard(watch.lock);
    watch.firstReading.wait_for(guard, std::chrono::seconds(1), [&watch] { return watch.read; });
}

NetworkPath GioNetworkPathMonitor::currentPath() const
{
    const std::lock_guard guard(m_watch->lock);
    return m_watch->current;
}

} // namespace tirn
