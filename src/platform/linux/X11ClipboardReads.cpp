/*
 * Watches the selection requests that reach Qt's display connection, and the reads made inside
 * this process, and numbers them in one running count. The caller takes the count with mark()
 * before a paste, then asks whether a given window's program has read or asked since. Requests are
 * filed by display client, with the process id beside them, so that a program reading over a
 * second connection is still matched. Until the constructor finds a usable xcb connection, nothing
 * is recorded and the matching queries find no outside reader.
 */
#include "platform/linux/X11ClipboardReads.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <xcb/res.h>
#include <xcb/xcb.h>

namespace tirn {

namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

X11ClipboardReads& X11ClipboardReads::shared()
{
    static X11ClipboardReads* reads = new X11ClipboardReads; // lives as long as the application
    return *reads;
}

X11ClipboardReads::X11ClipboardReads()
{
    // Returning early leaves m_active false, which is what the other methods test before they
    // touch the connection.
    if (!qApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Every window a client makes carries the client's base in the bits outside the mask.
    m_ownBase = setup->resource_id_base;
    m_idMask = setup->resource_id_mask;
    m_clipboardAtom = internAtom(c, "CLIPBOARD");
    m_targetsAtom = internAtom(c, "TARGETS");
    m_timestampAtom = internAtom(c, "TIMESTAMP");
    m_saveTargetsAtom = internAtom(c, "SAVE_TARGETS");
    const xcb_query_extension_reply_t* resources = xcb_get_extension_data(c, &xcb_res_id);
    m_hasResources = resources && resources->present;
    m_connection = c;
    m_active = true;
    // Installed last, since the filter compares each request with the atoms and the client mask
    // fetched above.
    qApp->installNativeEventFilter(this);
}

bool X11ClipboardReads::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type only marks an event sent by another client, so it is masked
    // off: 0x80 | 30 is still a selection request, whose code is 30.
    if ((event->response_type & ~0x80) != XCB_SELECTION_REQUEST) {
        // Whatever Qt reads from here on, it does for this process.
        m_servingRequest = false;
        return false;
    }
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    m_servingRequest = true;
    const bool ours = request->selection == XCB_ATOM_PRIMARY || request->selection == m_clipboardAtom;
    // A list of formats, a time stamp or a clipboard manager's save is no paste; the save is
    // no look at what changed hands either.
    const bool data =
        request->target != m_targetsAtom && request->target != m_timestampAtom && request->target != m_saveTargetsAtom;
    if (ours && request->target != m_saveTargetsAtom)
        noteRequestBy(clientOf(request->requestor), processOf(request->requestor), data);
    return false; // Qt answers the request as usual
}

void X11ClipboardReads::noteContentRead()
{
    // While Qt answers an outside request, the content it fetches was already noted under the
    // requestor; counting it here too would credit this process with another program's read.
    if (!m_active || m_servingRequest || m_ownLooks > 0)
        return;
    noteRequestBy(m_ownBase, std::uint32_t(::getpid()), true);
}

void X11ClipboardReads::noteRequestBy(std::uint32_t client, std::uint32_t process, bool read)
{
    // One entry per client that ever asked: a busy reader cannot push another's read out.
    const LastRead request{++m_count, process};
    m_lastRequests.insert(client, request);
    if (read)
        m_lastReads.insert(client, request);
}

quint64 X11ClipboardReads::mark()
{
    m_windowProcesses.clear();
    // Later comparisons are strict: after five requests the mark is 5, so the fifth no longer
    // counts and the sixth does.
    return m_count;
}

std::uint32_t X11ClipboardReads::processOf(std::uint32_t window) const
{
    // A window of this process needs no round trip, and gets its answer even where the server
    // lacks the X-Resource extension.
    if (clientOf(window) == m_ownBase)
        return std::uint32_t(::getpid());
    if (!m_hasResources || !window)
        return 0;
    if (const auto known = m_windowProcesses.constFind(window); known != m_windowProcesses.constEnd())
        return *known;
    const std::uint32_t process = askProcessOf(window);
    // A 0 is kept as well, so a window the server could not place is not asked about again before
    // the next mark().
    m_windowProcesses.insert(window, process);
    return process;
}

std::uint32_t X11ClipboardReads::askProcessOf(std::uint32_t window) const
{
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    // A window gone meanwhile is an error of ours to take, not one for Qt's log.
    xcb_generic_error_t* error = nullptr;
    xcb_res_query_client_ids_reply_t* reply =
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), &error);
    std::free(error);
    std::uint32_t process = 0;
    if (reply) {
        // The id is taken only from an entry flagged as a local process id and holding a single
        // value; with no such entry the result stays 0.
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it))
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
                && xcb_res_client_id_value_value_length(it.data) == 1)
                process = *xcb_res_client_id_value_value(it.data);
        std::free(reply);
    }
    return process;
}

qint64 X11ClipboardReads::localProcessOf(quint64 window) const
{
    if (!m_active || !m_hasResources || !window)
        return 0;
    // This asks the server directly, because processOf() would answer getpid() for our own client
    // without testing anything.
    if (!m_sameProcessIds)
        m_sameProcessIds = askProcessOf(m_ownBase) == std::uint32_t(::getpid());
    return *m_sameProcessIds ? qint64(processOf(std::uint32_t(window))) : 0;
}

bool X11ClipboardReads::readByProgramOf(quint64 window, quint64 mark) const
{
    return byProgramOf(m_lastReads, window, mark);
}

bool X11ClipboardReads::askedByProgramOf(quint64 window, quint64 mark) const
{
    if (m_active && window && clientOf(std::uint32_t(window)) == m_ownBase)
        return true;
    return byProgramOf(m_lastRequests, window, mark);
}

quint64 X11ClipboardReads::programOf(quint64 window) const
{
    if (const std::uint32_t process = processOf(std::uint32_t(window)))
        return process;
    // Process ids fit in 32 bits, so setting bit 32 keeps a client base from equalling one: base
    // 0x04a00000 gives 0x104a00000.
    return quint64(1) << 32 | clientOf(std::uint32_t(window));
}

void X11ClipboardReads::flushAnswers()
{
    if (!m_active)
        return;
    auto* c = static_cast<xcb_connection_t*>(m_connection);
    // The server handles one connection's requests in order, so the reply to this harmless query
    // proves that everything sent before it has been processed. The reply itself is thrown away.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool X11ClipboardReads::byProgramOf(const LastReads& requests, quint64 window, quint64 mark) const
{
    if (!m_active || !window)
        return false;
    const std::uint32_t target = std::uint32_t(window);
    // An unknown client yields number 0, which is never above an unsigned mark, so no separate
    // lookup test is needed.
    if (requests.value(clientOf(target)).number > mark)
        return true;
    // Asked over another connection of the same program.
    std::uint32_t targetProcess = 0;
    for (const LastRead& read : requests) {
        if (read.number <= mark || !read.process)
            continue;
        // Looked up only once a recent request with a known process turns up, which spares a round
        // trip when there is nothing to compare.
        if (!targetProcess)
            targetProcess = processOf(target);
        if (!targetProcess)
            return false;
        if (read.process == targetProcess)
            return true;
    }
    return false;
}

} // namespace tirn
