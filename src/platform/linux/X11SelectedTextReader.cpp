/*
 * Decides whether the PRIMARY selection counts as a current one and fetches its text if it does.
 * `selectedText` runs the ownership check on a worker, awaits the verdict, and only then asks the
 * system clipboard for the text. The check compares the selection's owner with the active window,
 * first by client id bits, then by process id. The helpers turn a missing reply into a none value
 * or an empty optional.
 */
#include "platform/linux/X11SelectedTextReader.h"

#include "base/WorkerPool.h"
#include "platform/Clipboard.h"

#include <QtConcurrent>

#include <cstring>

#include <qcoro/qcorofuture.h>

#include <xcb/xcb.h>

namespace tirn {

namespace {

// Looks the name up without creating it (the 1 is only_if_exists), so a name nobody has interned
// gives XCB_ATOM_NONE, which `firstValue` rejects.
xcb_atom_t atomNamed(xcb_connection_t* c, const char* name)
{
    const auto cookie = xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return atom;
}

// The first 32-bit value of a window's property.
std::optional<uint32_t> firstValue(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom, xcb_atom_t type)
{
    if (atom == XCB_ATOM_NONE || window == XCB_WINDOW_NONE)
        return std::nullopt;
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, type, 0, 1), nullptr);
    std::optional<uint32_t> out;
    // A property of another type is answered with its real format but no bytes, so the length is
    // tested as well as the format.
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4) {
        uint32_t v = 0;
        std::memcpy(&v, xcb_get_property_value(r), 4);
        out = v;
    }
    free(r);
    return out;
}

xcb_window_t activeWindow(xcb_connection_t* c, xcb_window_t root)
{
    if (const auto active = firstValue(c, root, atomNamed(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        active && *active != XCB_WINDOW_NONE)
        return *active;
    // Without a window manager the focus window is the one in front.
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t focus = r ? r->focus : xcb_window_t(XCB_WINDOW_NONE);
    free(r);
    // Focus on the root or following the pointer names no program's window, so it counts as none.
    return focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == root ? xcb_window_t(XCB_WINDOW_NONE) : focus;
}

} // namespace

X11SelectedTextReader::X11SelectedTextReader(Clipboard* clipboard, QByteArray displayName)
    : m_clipboard(clipboard), m_displayName(std::move(displayName))
{
}

bool X11SelectedTextReader::selectionBelongsToActiveWindow(const QByteArray& displayName)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    // A failed xcb_connect still returns a connection object that has to be released.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Display ":0.1" gives screen number 1, hence one step; `rem` reaching 0 stops the walk when
    // the number is past the last screen.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    bool belongs = false;
    if (screens.rem) {
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr);
        const xcb_window_t owner = r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
        free(r);
        const xcb_window_t active =
            owner == XCB_WINDOW_NONE ? xcb_window_t(XCB_WINDOW_NONE) : activeWindow(c, screens.data->root);
        if (owner != XCB_WINDOW_NONE && active != XCB_WINDOW_NONE) {
            // Every resource of one connection shares the bits outside the server's id mask,
            // whichever of its windows (often a hidden one) holds the selection.
            const uint32_t clientBits = ~setup->resource_id_mask;
            // With an id mask of 0x001fffff, owner 0x04400003 and active window 0x04400a10 both
            // reduce to 0x04400000 and match; 0x04600001 would not.
            belongs = (owner & clientBits) == (active & clientBits);
            if (!belongs) {
                const xcb_atom_t pid = atomNamed(c, "_NET_WM_PID");
                const auto ownerPid = firstValue(c, owner, pid, XCB_ATOM_CARDINAL);
                // One process may hold several connections, so equal process ids count too;
                // testing `ownerPid` first keeps two missing ids from comparing equal.
                belongs = ownerPid && ownerPid == firstValue(c, active, pid, XCB_ATOM_CARDINAL);
            }
        }
    }
    xcb_disconnect(c);
    return belongs;
}

QCoro::Task<Expected<std::optional<QString>, Failure>> X11SelectedTextReader::selectedText()
{
    if (m_clipboard)
        co_return Expected<std::optional<QString>, Failure>(m_clipboard->selectionText());
    QFuture<bool> checking =
        QtConcurrent::run(&workerPool(), &X11SelectedTextReader::selectionBelongsToActiveWindow, m_displayName);
    const bool belongs = co_await checking;
    // Having no selection is a successful result around an empty optional, not a failure.
    if (!belongs)
        co_return Expected<std::optional<QString>, Failure>(std::optional<QString>());
    const std::optional<QString> text = Clipboard::system().selectionText();
    co_return Expected<std::optional<QString>, Failure>(text);
}

} // namespace tirn
