#include "platform/linux/X11ClipboardReads.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>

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
    m_active = true;
    qApp->installNativeEventFilter(this);
}

bool X11ClipboardReads::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_SELECTION_REQUEST) {
        // Whatever Qt reads from here on, it does for this process.
        m_servingRequest = false;
        return false;
    }
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    m_servingRequest = true;
    const bool ours = request->selection == XCB_ATOM_PRIMARY || request->selection == m_clipboardAtom;
    // A list of formats, a time stamp or a clipboard manager's save is no paste.
    const bool data =
        request->target != m_targetsAtom && request->target != m_timestampAtom && request->target != m_saveTargetsAtom;
    if (ours && data)
        noteReadBy(clientOf(request->requestor));
    return false; // Qt answers the request as usual
}

void X11ClipboardReads::noteContentRead()
{
    if (!m_active || m_servingRequest || m_ownLooks > 0)
        return;
    noteReadBy(m_ownBase);
}

void X11ClipboardReads::noteReadBy(std::uint32_t client)
{
    // One entry per client that ever read: a busy reader cannot push another's read out.
    m_lastReads.insert(client, ++m_count);
}

bool X11ClipboardReads::readByProgramOf(quint64 window, quint64 mark) const
{
    if (!m_active || !window)
        return false;
    return m_lastReads.value(clientOf(std::uint32_t(window)), 0) > mark;
}

} // namespace tirn
