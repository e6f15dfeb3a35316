/*
 * Follows the active window on a display thread and answers questions about it from the main
 * thread. The worker reads _NET_ACTIVE_WINDOW at the start and at each change of it, then watches
 * that window and its outer frame for moves. Frame and window id are written straight into members
 * under m_mutex, while the application arrives by a queued signal that ends in activated. Slow
 * work, such as listing the running applications or reading a browser's address, goes to the
 * worker pool and is awaited by coroutines.
 */
#include "platform/linux/X11FrontmostApplication.h"

#include "base/Observable.h"
#include "base/WorkerPool.h"
#include "platform/linux/AtspiBrowserAddress.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/X11EventThread.h"

#include <QCollator>
#include <QCoreApplication>
#include <QSet>
#include <QtConcurrent>

#include <functional>

#include <qcoro/qcorofuture.h>

#include <xcb/xcb.h>

namespace tirn {

namespace {

// An atom stays XCB_ATOM_NONE if its request got no reply.
struct Atoms {
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t wmPid = XCB_ATOM_NONE;
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t windowType = XCB_ATOM_NONE;
    xcb_atom_t windowTypeNormal = XCB_ATOM_NONE;
};

Atoms internAtoms(xcb_connection_t* c)
{
    // The order here must match the fields of Atoms, which are filled by position at the end.
    const char* names[] = {"_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_CLIENT_LIST", "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_NORMAL"};
    xcb_intern_atom_cookie_t cookies[5];
    // All requests go out before the first reply is awaited, so five names cost about one round
    // trip instead of five.
    for (int i = 0; i < 5; ++i)
        cookies[i] = xcb_intern_atom(c, 0, uint16_t(strlen(names[i])), names[i]);
    xcb_atom_t atoms[5] = {};
    for (int i = 0; i < 5; ++i) {
        if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookies[i], nullptr)) {
            atoms[i] = r->atom;
            free(r);
        }
    }
    return {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4]};
}

// The raw bytes of a property, at most `maxBytes`.
std::optional<QByteArray> readProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom, xcb_atom_t type,
                                       uint32_t maxBytes = 64 * 1024)
{
    // The protocol counts the length in 32-bit units: 4096 bytes are asked for as 1024.
    const auto cookie = xcb_get_property(c, 0, window, atom, type, 0, maxBytes / 4);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    if (!r)
        return std::nullopt;
    std::optional<QByteArray> out;
    // No type means that the window lacks the property, which gives nullopt. A property of a type
    // other than the one asked for comes back with no bytes, so the result is then empty but
    // present.
    if (r->type != XCB_ATOM_NONE)
        out = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    free(r);
    return out;
}

// Splits property bytes into 32-bit values in the machine's byte order. Trailing bytes that fill
// no value are dropped: 10 bytes give two values. A missing property gives an empty list, so
// callers need not tell it from an empty one.
QList<uint32_t> cardinals(const std::optional<QByteArray>& bytes)
{
    QList<uint32_t> out;
    if (!bytes)
        return out;
    for (qsizetype i = 0; i + 4 <= bytes->size(); i += 4) {
        uint32_t v = 0;
        memcpy(&v, bytes->constData() + i, 4);
        out.append(v);
    }
    return out;
}

// Gives nullopt only when the window has neither a class nor a process id; one of them is enough.
// A process id that is not known is passed on as 0.
std::optional<RunningApplication> describeWindow(xcb_connection_t* c, const Atoms& atoms, xcb_window_t window)
{
    const auto wmClass = readProperty(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 4096);
    const auto pid = cardinals(readProperty(c, window, atoms.wmPid, XCB_ATOM_CARDINAL, 4));
    if (!wmClass && pid.isEmpty())
        return std::nullopt;
    QString instance, windowClass;
    if (wmClass) {
        // WM_CLASS holds two strings, each ended by a null: "term\0Term\0" splits into "term",
        // "Term" and an empty rest. value() gives an empty part where the second string is
        // missing.
        const QList<QByteArray> parts = wmClass->split('\0');
        instance = parts.value(0).isEmpty() ? QString() : QString::fromLocal8Bit(parts.value(0));
        windowClass = parts.value(1).isEmpty() ? QString() : QString::fromLocal8Bit(parts.value(1));
    }
    return X11FrontmostApplication::applicationFor(instance, windowClass, pid.isEmpty() ? 0 : qint64(pid.first()));
}

// The window that has the keyboard and its place, read on the worker's thread: its
// application goes to the main thread by a queued signal, its frame to `frameSeen` at once, so
// a main thread that is busy still finds the frame of the moment.
class FrontWindowWorker : public X11EventWorker {
    Q_OBJECT
public:
    // `frameSeen` is called on the worker's thread, so it must do its own locking.
    FrontWindowWorker(QByteArray displayName, std::function<void(xcb_window_t, const std::optional<QRect>&)> frameSeen)
        : X11EventWorker(std::move(displayName)), m_frameSeen(std::move(frameSeen))
    {
    }

    // On the worker's thread: the request a task bar sends for `window` (EWMH: from a pager,
    // so that a window manager's focus-stealing rules let it through).
    void requestActivation(xcb_window_t window)
    {
        if (!isConnected() || m_atoms.activeWindow == XCB_ATOM_NONE)
            return;
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_atoms.activeWindow;
        message.data.data32[0] = 2; // source: a pager
        message.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root with the substructure masks, as EWMH asks, so that it reaches the
        // window manager rather than `window` itself.
        xcb_send_event(connection(), 0, root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection());
    }

Q_SIGNALS:
    void frontChanged(const std::optional<tirn::RunningApplication>& application);

protected:
    void connected() override
    {
        // Everything below and in handleEvent compares or reads with these atoms, so they come
        // first.
        m_atoms = internAtoms(connection());
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Asked for before the first read: a change that falls between the two then still arrives
        // as an event, where the other order would lose it.
        xcb_change_window_attributes(connection(), root(), XCB_CW_EVENT_MASK, &mask);
        readActiveWindow();
    }

    void handleEvent(xcb_generic_event_t* event) override
    {
        // A window manager tells a client its frame moved by a configure event of its own,
        // marked as sent; it counts like the server's.
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (e->window == root() && e->atom == m_atoms.activeWindow)
                readActiveWindow();
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            // The outer frame counts too: when a window manager moves it, the window inside keeps
            // its place relative to its parent and gets no configure event from the server.
            if (m_window != XCB_WINDOW_NONE && (e->window == m_window || e->window == m_topLevel))
                readFrame();
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            // The window has a new parent, so the old m_topLevel may no longer hold it; following
            // the same window again finds the new one.
            if (e->window == m_window)
                follow(m_window);
            break;
        }
        default:
            break;
        }
    }

private:
    void readActiveWindow()
    {
        // A failed read, a missing property and an empty one all count as no active window.
        const auto active = cardinals(readProperty(connection(), root(), m_atoms.activeWindow, XCB_ATOM_WINDOW, 4));
        const xcb_window_t window = active.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : active.first();
        // For the same window the watches are already in place, and its moves arrive as configure
        // events.
        if (window != m_window)
            follow(window);
        std::optional<RunningApplication> app;
        if (window != XCB_WINDOW_NONE)
            app = describeWindow(connection(), m_atoms, window);
        // Moving between two windows of one application is no activation.
        setIfChanged(this, m_last, app, &FrontWindowWorker::frontChanged);
    }

    // Watches the moves and resizes of `window` and of the frame the window manager put it in,
    // the child of the root that holds it, then reads where it lies now.
    void follow(xcb_window_t window)
    {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        // The old watches end before the new ones begin. After a reparent the same window is in
        // both rounds, and the other order would switch its watch off again.
        for (const xcb_window_t watched : {m_window, m_topLevel})
            if (watched != XCB_WINDOW_NONE)
                xcb_change_window_attributes(connection(), watched, XCB_CW_EVENT_MASK, &none);
        m_window = window;
        m_topLevel = window == XCB_WINDOW_NONE ? xcb_window_t(XCB_WINDOW_NONE) : topLevelOf(window);
        const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Nothing waits for the result: if the window has gone meanwhile, the error comes in as an
        // event of type 0, which handleEvent ignores.
        for (const xcb_window_t watched : {m_window, m_topLevel})
            if (watched != XCB_WINDOW_NONE)
                xcb_change_window_attributes(connection(), watched, XCB_CW_EVENT_MASK, &structure);
        // Read after the watches are set, so that a move in between is either in this reading or
        // announced by an event.
        readFrame();
    }

    // Climbs from parent to parent until the next one is the root. A window inside a decoration
    // inside a frame gives the frame; one directly under the root gives itself. XCB_WINDOW_NONE
    // comes back if a window vanishes on the way or the root is not met within 16 steps, and then
    // only the window's own events are followed.
    xcb_window_t topLevelOf(xcb_window_t window)
    {
        xcb_window_t current = window;
        for (int depth = 0; depth < 16; ++depth) {
            xcb_query_tree_reply_t* r =
                xcb_query_tree_reply(connection(), xcb_query_tree(connection(), current), nullptr);
            if (!r)
                return XCB_WINDOW_NONE;
            const xcb_window_t parent = r->parent;
            free(r);
            if (parent == root() || parent == XCB_WINDOW_NONE)
                return current;
            current = parent;
        }
        return XCB_WINDOW_NONE;
    }

    void readFrame()
    {
        std::optional<QRect> frame;
        if (m_window != XCB_WINDOW_NONE) {
            // The geometry's own position is relative to the parent, so only its size is used; the
            // place comes from translating the window's corner (0, 0) to root coordinates. Both
            // requests are sent before either reply is awaited, which saves a round trip.
            const auto geometryCookie = xcb_get_geometry(connection(), m_window);
            const auto placeCookie = xcb_translate_coordinates(connection(), m_window, root(), 0, 0);
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection(), geometryCookie, nullptr);
            xcb_translate_coordinates_reply_t* place =
                xcb_translate_coordinates_reply(connection(), placeCookie, nullptr);
            // Either reply is null if the window has gone, and the frame then stays empty.
            if (geometry && place && place->same_screen)
                frame = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
            free(geometry);
            free(place);
        }
        // Called without a window or frame as well, so that the receiver drops the old values.
        m_frameSeen(m_window, frame);
    }

    std::function<void(xcb_window_t, const std::optional<QRect>&)> m_frameSeen;
    Atoms m_atoms;
    std::optional<RunningApplication> m_last;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    // Equal to m_window when that lies directly under the root, and XCB_WINDOW_NONE when the climb
    // failed.
    xcb_window_t m_topLevel = XCB_WINDOW_NONE;
};

// Lists each application with a normal window once, sorted by name. It waits for several replies
// per window, so it is run on the worker pool, with a short-lived connection that leaves the
// display thread's alone. A display that cannot be opened gives an empty list.
QList<RunningApplication> listRunningApplications(const QByteArray& displayName)
{
    QList<RunningApplication> out;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return out;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (it.rem) {
        const Atoms atoms = internAtoms(c);
        QSet<QString> seen;
        for (const uint32_t window : cardinals(readProperty(c, it.data->root, atoms.clientList, XCB_ATOM_WINDOW))) {
            const auto types = cardinals(readProperty(c, window, atoms.windowType, XCB_ATOM_ATOM, 64));
            // A window that states no type counts as normal. One that lists several is kept if the
            // normal type is anywhere among them.
            if (!types.isEmpty() && !types.contains(atoms.windowTypeNormal))
                continue;
            const auto app = describeWindow(c, atoms, window);
            // Several windows of one application share an identifier: the first one listed
            // supplies the entry and its process id, the later ones are skipped.
            if (!app || app->isOwnProcess || app->bundleIdentifier.isEmpty() || seen.contains(app->bundleIdentifier))
                continue;
            seen.insert(app->bundleIdentifier);
            out.append(*app);
        }
    }
    xcb_disconnect(c);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(out.begin(), out.end(), [&](const RunningApplication& a, const RunningApplication& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return out;
}

} // namespace

// Looks the window's class up among the installed applications and falls back to the class itself.
// Being static, it uses the shared entries, not the ones given to the constructor. It is called on
// the display thread and on pool threads, not just the main one.
RunningApplication X11FrontmostApplication::applicationFor(const QString& instance, const QString& windowClass,
                                                           qint64 processID)
{
    RunningApplication app;
    app.processID = processID;
    // 0 stands for a process id that is not known, which must not pass for our own.
    app.isOwnProcess = processID != 0 && processID == QCoreApplication::applicationPid();
    const auto& entries = DesktopEntries::shared();
    if (const auto id = entries.idForWindowClass(instance, windowClass)) {
        app.bundleIdentifier = *id;
        app.name = entries.entry(*id)->displayName();
    } else {
        // With no entry found, the class goes before the instance: "term" and "Term" give "Term"
        // as both identifier and name.
        app.bundleIdentifier = windowClass.isEmpty() ? instance : windowClass;
        app.name = app.bundleIdentifier;
    }
    return app;
}

namespace {
// Built at first use and kept until the process exits, so it outlives the objects that hold a
// reference to it.
const AtspiBrowserAddress& accessibilityBus()
{
    static const AtspiBrowserAddress browser;
    return browser;
}
} // namespace

X11FrontmostApplication::X11FrontmostApplication(QByteArray displayName, QObject* parent)
    : X11FrontmostApplication(DesktopEntries::shared(), accessibilityBus(), std::move(displayName), parent)
{
}

X11FrontmostApplication::X11FrontmostApplication(const ApplicationEntries& entries, const BrowserTabAddress& browser,
                                                 QByteArray displayName, QObject* parent)
    : FrontmostApplication(parent), m_entries(entries), m_browser(browser), m_displayName(std::move(displayName))
{
    // A queued signal stores its argument until the main thread takes it, for which Qt must know
    // the type.
    qRegisterMetaType<std::optional<tirn::RunningApplication>>();
    auto worker = std::make_unique<FrontWindowWorker>(
        m_displayName, [this](xcb_window_t window, const std::optional<QRect>& frame) {
            // Runs on the display thread. Frame and window change under one lock, so that neither
            // is stored without the other.
            std::lock_guard lock(m_mutex);
            m_frame = frame;
            m_window = window == XCB_WINDOW_NONE ? std::nullopt : std::optional<quint64>(window);
        });
    m_worker = worker.get();
    // Connected before X11EventThread is made, because its constructor starts the thread and the
    // first frontChanged could otherwise be emitted with nobody listening.
    connect(worker.get(), &FrontWindowWorker::frontChanged, this, &X11FrontmostApplication::frontChanged,
            Qt::QueuedConnection);
    m_thread = std::make_unique<X11EventThread>(std::move(worker));
    // The installed applications are read on a worker thread now, not by the first name the
    // main thread asks for.
    const ApplicationEntries* installed = &m_entries;
    // The task holds a pointer to the entries and not to this object, so it may still be running
    // after this object has gone; the entries must outlast it.
    const QFuture<void> reading = QtConcurrent::run(&workerPool(), [installed] { (void)installed->entry(QString()); });
    Q_UNUSED(reading);
}

// m_thread is declared last and so destroyed first: the display thread has been joined before the
// mutex and the members it writes to go away.
X11FrontmostApplication::~X11FrontmostApplication() = default;

void X11FrontmostApplication::frontChanged(const std::optional<RunningApplication>& application)
{
    {
        // Held only for the assignment. A slot on activated may call frontmostApplication(), which
        // takes the same mutex and would deadlock if it were still locked. Storing first also
        // means that such a slot sees the new application.
        std::lock_guard lock(m_mutex);
        m_front = application;
    }
    // Losing the active window empties m_front without a signal.
    if (application)
        Q_EMIT activated(*application);
}

std::optional<RunningApplication> X11FrontmostApplication::frontmostApplication() const
{
    std::lock_guard lock(m_mutex);
    return m_front;
}

// Written directly by the display thread, so it can already belong to a new window while
// frontmostApplication() still names the old application, whose successor waits in the main
// thread's event queue.
std::optional<QRect> X11FrontmostApplication::activeWindowFrame() const
{
    std::lock_guard lock(m_mutex);
    return m_frame;
}

// The window can change between this call and activeWindowFrame(), as each takes the lock
// separately.
std::optional<quint64> X11FrontmostApplication::activeWindow() const
{
    std::lock_guard lock(m_mutex);
    return m_window;
}

void X11FrontmostApplication::giveFocusTo(quint64 window)
{
    // Sent from the display thread's own connection, which knows the atom; nothing waits here.
    auto* worker = static_cast<FrontWindowWorker*>(m_worker);
    const auto id = xcb_window_t(window);
    // Queued to the worker's thread, where the connection and its atoms are used;
    // requestActivation does nothing if the display is not open.
    QMetaObject::invokeMethod(
        worker, [worker, id] { worker->requestActivation(id); }, Qt::QueuedConnection);
}

QCoro::Task<QList<RunningApplication>> X11FrontmostApplication::runningApplications()
{
    // Copied so that the pool task needs nothing from this object while it runs.
    const QByteArray displayName = m_displayName;
    QFuture<QList<RunningApplication>> future =
        QtConcurrent::run(&workerPool(), [displayName] { return listRunningApplications(displayName); });
    const QList<RunningApplication> apps = co_await future;
    co_return apps;
}

QString X11FrontmostApplication::displayName(const QString& bundleIdentifier) const
{
    const auto entry = m_entries.entry(bundleIdentifier);
    // An identifier without an entry, such as a bare window class from applicationFor, is shown as
    // it is.
    return entry ? entry->displayName() : bundleIdentifier;
}

QString X11FrontmostApplication::iconName(const QString& bundleIdentifier) const
{
    const auto entry = m_entries.entry(bundleIdentifier);
    return entry ? entry->icon : QString();
}

QCoro::Task<std::optional<QString>> X11FrontmostApplication::frontTabAddress(RunningApplication browser)
{
    const qint64 pid = browser.processID;
    // applicationFor leaves 0 when the window gave no process id, and without one there is no
    // process to look up.
    if (pid <= 0)
        co_return std::nullopt;
    // The task keeps only this pointer and the process id, so the reader must live until the task
    // is done.
    const BrowserTabAddress* reader = &m_browser;
    QFuture<std::optional<QString>> future =
        QtConcurrent::run(&workerPool(), [reader, pid] { return reader->tabAddress(pid); });
    const std::optional<QString> address = co_await future;
    co_return address;
}

} // namespace tirn

#include "X11FrontmostApplication.moc"
