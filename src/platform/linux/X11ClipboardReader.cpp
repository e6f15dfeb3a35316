/*
 * Reads what another program holds in an X11 selection, over an xcb connection opened for that one
 * read and closed after it. `openSession` connects and prepares a `Session`; its `fetch` then asks
 * the owner first for the list of targets and next for the values, one at a time through a single
 * window and property. `read` gathers every data format it can and notes those it could not, while
 * `readText` wants one text form and tells why it got none. Waits for the owner's events share one
 * deadline, and each value has its own size limit.
 */
#include "platform/linux/X11ClipboardReader.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <poll.h>

#include <xcb/xcb.h>

namespace tirn {

namespace {

using SteadyClock = std::chrono::steady_clock;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes over a reply or event that xcb allocated with malloc, hence `free` as the deleter. A null
// reply gives an empty pointer, which callers test.
template <typename T>
Reply<T> own(T* reply)
{
    return Reply<T>(reply, &std::free);
}

// Text arrives in whichever of these the owner offers first; only one is kept.
const char* const textTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING"};

// Targets that name no data of their own: the protocol's requests, X resources that die with
// their owner, and the text forms (kept once, as "text/plain").
bool isDataTarget(const QByteArray& name)
{
    static const QList<QByteArray> skipped = {"TARGETS",       "MULTIPLE",         "TIMESTAMP",       "SAVE_TARGETS",
                                              "DELETE",        "INSERT_SELECTION", "INSERT_PROPERTY", "TEXT",
                                              "COMPOUND_TEXT", "STRING",           "UTF8_STRING",     "PIXMAP",
                                              "BITMAP",        "DRAWABLE",         "COLORMAP",        "WINDOW",
                                              "ATOM",          "INTEGER",          "CLIENT_WINDOW",   "LENGTH"};
    if (name.isEmpty() || skipped.contains(name))
        return false;
    // The prefix tests catch variants with parameters: "text/plain;charset=utf-16" is dropped
    // here, while "text/html" passes.
    return name != "text/plain" && !name.startsWith("text/plain;") && !name.startsWith("application/x-qt-");
}

// `refused` also covers a property that could not be read, and `late` a connection that broke
// while waiting.
enum class Fetch { ok, refused, tooLarge, late };

// Owns the connection it is given, and a window that receives the answers. Fetches must run one
// after another, since they all use the same property. The deadline is a fixed point in time, so a
// slow fetch leaves less for the next.
class Session {
public:
    Session(xcb_connection_t* c, xcb_window_t root, SteadyClock::time_point deadline, qint64 maxBytes,
            QByteArray selection)
        : m_c(c), m_root(root), m_deadline(deadline), m_maxBytes(maxBytes), m_selectionName(std::move(selection))
    {
    }
    ~Session()
    {
        if (m_window)
            xcb_destroy_window(m_c, m_window);
        xcb_disconnect(m_c);
    }

    bool start()
    {
        // The order matters: the replies are assigned by index below. All four requests go out
        // before the first reply is awaited, which costs one round trip instead of four.
        const char* names[] = {m_selectionName.constData(), "TARGETS", "INCR", "TIRN_CLIPBOARD_SAVE"};
        xcb_intern_atom_cookie_t cookies[4];
        for (int i = 0; i < 4; ++i)
            cookies[i] = xcb_intern_atom(m_c, 0, uint16_t(std::strlen(names[i])), names[i]);
        xcb_atom_t atoms[4] = {};
        for (int i = 0; i < 4; ++i) {
            auto reply = own(xcb_intern_atom_reply(m_c, cookies[i], nullptr));
            if (!reply)
                return false;
            atoms[i] = reply->atom;
        }
        m_clipboard = atoms[0];
        m_targets = atoms[1];
        m_incr = atoms[2];
        m_property = atoms[3];
        return openWindow();
    }

    // Tells an empty selection from an owner that refuses, which a failed `fetch` alone would not.
    bool hasOwner()
    {
        auto reply = own(xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_clipboard), nullptr));
        return reply && reply->owner != XCB_NONE;
    }

    xcb_atom_t targetsAtom() const { return m_targets; }

    Fetch fetch(xcb_atom_t target, QByteArray& out)
    {
        xcb_convert_selection(m_c, m_window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
        // `waitFor` only polls for events and sends nothing itself, so the request must be flushed
        // out here.
        xcb_flush(m_c);
        const xcb_window_t window = m_window;
        auto event = waitFor([window, target](const xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            // Matching the target too drops a late answer to an earlier fetch of another target.
            const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            return n->requestor == window && n->target == target;
        });
        if (!event)
            return Fetch::late;
        // An owner that cannot convert to the target answers with no property.
        if (reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property == XCB_NONE)
            return Fetch::refused;

        // A read of length zero returns no data, but gives the type and, in `bytes_after`, the
        // full size, so the limit is checked before anything is transferred.
        auto head = property(false, 0);
        if (!head || head->type == XCB_NONE)
            return Fetch::refused;
        if (head->type == m_incr)
            return fetchIncrementally(out);
        if (qint64(head->bytes_after) > m_maxBytes) {
            xcb_delete_property(m_c, m_window, m_property);
            return Fetch::tooLarge;
        }
        // The length counts units of four bytes, so it is rounded up: 10 bytes ask for (10 + 3) /
        // 4 = 3 units, enough for 12. Reading to the end also deletes the property, leaving it
        // free for the next fetch.
        auto body = property(true, (head->bytes_after + 3) / 4);
        if (!body)
            return Fetch::refused;
        out = QByteArray(static_cast<const char*>(xcb_get_property_value(body.get())),
                         xcb_get_property_value_length(body.get()));
        return Fetch::ok;
    }

    // The atoms of a TARGETS answer, read by `fetch` into bytes.
    static std::vector<xcb_atom_t> atomsIn(const QByteArray& bytes)
    {
        // Whole atoms only: 10 bytes give 2 atoms and the last 2 bytes are ignored. Copying avoids
        // relying on the alignment of the byte array.
        std::vector<xcb_atom_t> atoms(size_t(bytes.size()) / sizeof(xcb_atom_t));
        if (!atoms.empty())
            std::memcpy(atoms.data(), bytes.constData(), atoms.size() * sizeof(xcb_atom_t));
        return atoms;
    }

    // Returns one name per atom in the same order, empty where the lookup failed, because callers
    // use one index for both lists. Requests are sent together, as in `start`.
    std::vector<QByteArray> names(const std::vector<xcb_atom_t>& atoms)
    {
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (xcb_atom_t atom : atoms)
            cookies.push_back(xcb_get_atom_name(m_c, atom));
        std::vector<QByteArray> out;
        for (const auto& cookie : cookies) {
            auto reply = own(xcb_get_atom_name_reply(m_c, cookie, nullptr));
            out.push_back(
                reply ? QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()))
                      : QByteArray());
        }
        return out;
    }

private:
    // Also replaces an earlier window, see `abandonTransfer`. The window is never mapped; it
    // exists to be the requestor and to hold the property. The property-change mask is what makes
    // the server announce the chunks of an incremental transfer. The result reflects only the
    // state of the connection.
    bool openWindow()
    {
        if (m_window)
            xcb_destroy_window(m_c, m_window);
        m_window = xcb_generate_id(m_c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        return !xcb_connection_has_error(m_c);
    }

    // `longLength` counts units of four bytes. With `remove`, the server deletes the property once
    // it has been read to its end.
    Reply<xcb_get_property_reply_t> property(bool remove, uint32_t longLength)
    {
        return own(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, remove, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, longLength),
            nullptr));
    }

    // The owner hands a large value over in chunks, each announced by a new value of the property.
    Fetch fetchIncrementally(QByteArray& out)
    {
        // Deleting the announcement tells the owner to begin sending. Its value is a lower bound
        // on the total size, so one already above the limit ends the transfer before the first
        // chunk.
        auto hint = property(true, 1);
        if (hint && xcb_get_property_value_length(hint.get()) >= 4
            && qint64(*static_cast<const uint32_t*>(xcb_get_property_value(hint.get()))) > m_maxBytes)
            return abandonTransfer(Fetch::tooLarge);
        const xcb_window_t window = m_window;
        const xcb_atom_t name = m_property;
        QByteArray data;
        for (;;) {
            auto event = waitFor([window, name](const xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                // Our own deletions raise property events as well; only a new value means that a
                // chunk is there.
                const auto* n = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                return n->window == window && n->atom == name && n->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!event)
                return abandonTransfer(Fetch::late);
            auto head = property(false, 0);
            // A notice whose property is already gone is passed over. The empty chunk that ends a
            // transfer is not lost this way, as it still has a type.
            if (!head || head->type == XCB_NONE)
                continue;
            // The announced size was only a lower bound, so the running total is checked too: with
            // a limit of 1000, 900 bytes held and a chunk of 200 end the transfer.
            if (data.size() + qint64(head->bytes_after) > m_maxBytes)
                return abandonTransfer(Fetch::tooLarge);
            // Deleting the chunk asks the owner for the next one.
            auto chunk = property(true, (head->bytes_after + 3) / 4);
            if (!chunk)
                return abandonTransfer(Fetch::refused);
            const int length = xcb_get_property_value_length(chunk.get());
            // A chunk of length zero marks the end. `out` is written only here, so an abandoned
            // transfer leaves it untouched.
            if (length == 0) {
                out = data;
                return Fetch::ok;
            }
            data.append(static_cast<const char*>(xcb_get_property_value(chunk.get())), length);
        }
    }

    // The owner may go on writing chunks to the old window: later reads use a new one.
    Fetch abandonTransfer(Fetch why)
    {
        openWindow();
        return why;
    }

    // Returns the first event that `wanted` accepts, or null when the connection breaks or the
    // deadline passes. Events before it are freed and lost, X errors among them. The queue is
    // looked at before the clock, so an answer that has already arrived is taken even after the
    // deadline.
    Reply<xcb_generic_event_t> waitFor(const std::function<bool(const xcb_generic_event_t*)>& wanted)
    {
        const int fd = xcb_get_file_descriptor(m_c);
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                if (wanted(e))
                    return own(e);
                std::free(e);
            }
            if (xcb_connection_has_error(m_c))
                return own<xcb_generic_event_t>(nullptr);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - SteadyClock::now());
            if (left.count() <= 0)
                return own<xcb_generic_event_t>(nullptr);
            // The time left was cut to whole milliseconds, so one is added: 2.7 ms became 2 and
            // polls for up to 3. An interrupted poll merely goes round the loop again.
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, int(left.count()) + 1);
        }
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root;
    SteadyClock::time_point m_deadline;
    qint64 m_maxBytes;
    QByteArray m_selectionName;
    // Zero until `openWindow` has run; it and the destructor test this before destroying.
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = XCB_NONE, m_targets = XCB_NONE, m_incr = XCB_NONE, m_property = XCB_NONE;
};

// A session on `selection` over a connection of its own; nothing when the display cannot be opened.
std::unique_ptr<Session> openSession(const QByteArray& displayName, const QByteArray& selection,
                                     SteadyClock::time_point until, qint64 maxBytes)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    // xcb reports a failed connection through its error state, and even such a connection has to
    // be disconnected.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    // `xcb_connect` takes the screen number from the display name: ":0.1" gives 1, so the loop
    // steps once. When no screens remain, the number names none.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return nullptr;
    }
    // The session owns the connection from here on, so a failed `start` closes it as the session
    // is destroyed.
    auto session = std::make_unique<Session>(c, it.data->root, until, maxBytes, selection);
    if (!session->start())
        return nullptr;
    return session;
}

// The first text form among `names`, the index of its atom; nothing when none is offered.
std::optional<size_t> textTargetIn(const std::vector<QByteArray>& names)
{
    // The order of `textTargets` decides, not the owner's: for the names "STRING", "UTF8_STRING"
    // the result is 1.
    for (const char* text : textTargets) {
        const auto at = std::find(names.begin(), names.end(), QByteArray(text));
        if (at != names.end())
            return size_t(at - names.begin());
    }
    return std::nullopt;
}

} // namespace

// Returns nothing only when no session could be opened. A selection without an owner gives an
// empty snapshot with no unsaved formats, while an owner that does not deliver its target list
// gives "TARGETS" as unsaved.
std::optional<ClipboardSnapshot> X11ClipboardReader::read(const QByteArray& displayName,
                                                          std::chrono::milliseconds deadline, qint64 maxFormatBytes)
{
    // Fixed before connecting, so the time spent on the connection counts against the deadline.
    const SteadyClock::time_point until = SteadyClock::now() + deadline;
    const std::unique_ptr<Session> opened = openSession(displayName, "CLIPBOARD", until, maxFormatBytes);
    if (!opened)
        return std::nullopt;
    Session& session = *opened;

    ClipboardSnapshot out;
    if (!session.hasOwner())
        return out;
    QByteArray list;
    if (session.fetch(session.targetsAtom(), list) != Fetch::ok) {
        out.unsavedFormats << QStringLiteral("TARGETS");
        return out;
    }
    const std::vector<xcb_atom_t> atoms = Session::atomsIn(list);
    const std::vector<QByteArray> names = session.names(atoms);

    // What to ask for, text first: it is what the user most likely copied.
    struct Wanted {
        xcb_atom_t atom;
        QString format;
        bool latin1;
    };
    std::vector<Wanted> wanted;
    if (const std::optional<size_t> text = textTargetIn(names))
        wanted.push_back({atoms[*text], QStringLiteral("text/plain"), names[*text] == "STRING"});
    for (size_t i = 0; i < atoms.size(); ++i) {
        const QString format = QString::fromLatin1(names[i]);
        // An owner may list a target twice; comparing atoms keeps it from being fetched again.
        const bool seen =
            std::any_of(wanted.begin(), wanted.end(), [&](const Wanted& w) { return w.atom == atoms[i]; });
        if (!seen && isDataTarget(names[i]))
            wanted.push_back({atoms[i], format, false});
    }

    // One failed format does not stop the others. Once the deadline has passed, a remaining fetch
    // still sends its request but no longer waits, so its format is normally noted as unsaved.
    for (const Wanted& w : wanted) {
        QByteArray bytes;
        if (session.fetch(w.atom, bytes) != Fetch::ok) {
            out.unsavedFormats << w.format;
            continue;
        }
        // STRING is Latin-1 by the X11 conventions, and the snapshot keeps text as UTF-8: the byte
        // E9 becomes C3 A9. Other formats keep their bytes unchanged.
        out.content.set(w.format, w.latin1 ? QString::fromLatin1(bytes).toUtf8() : bytes);
    }
    return out;
}

// Separates an owner that did not answer in time (`unanswered`) from one that has no text to give
// (`none`), for the target list as well as for the text itself.
X11ClipboardReader::TextRead X11ClipboardReader::readText(const QByteArray& displayName, const QByteArray& selection,
                                                          std::chrono::milliseconds deadline, qint64 maxBytes)
{
    const SteadyClock::time_point until = SteadyClock::now() + deadline;
    const std::unique_ptr<Session> opened = openSession(displayName, selection, until, maxBytes);
    if (!opened)
        return {TextRead::Outcome::noDisplay, {}};
    Session& session = *opened;
    if (!session.hasOwner())
        return {TextRead::Outcome::none, {}};
    QByteArray list;
    const Fetch listed = session.fetch(session.targetsAtom(), list);
    if (listed == Fetch::late)
        return {TextRead::Outcome::unanswered, {}};
    const std::vector<xcb_atom_t> atoms = Session::atomsIn(list);
    const std::vector<QByteArray> names = session.names(atoms);
    // A list that was refused or too large counts as offering no text; `list` is then still empty,
    // and so are the atoms and names.
    const std::optional<size_t> text = listed == Fetch::ok ? textTargetIn(names) : std::nullopt;
    if (!text)
        return {TextRead::Outcome::none, {}};
    QByteArray bytes;
    switch (session.fetch(atoms[*text], bytes)) {
    case Fetch::ok:
        // Every text form except STRING is decoded as UTF-8, including a "text/plain" that names
        // no charset.
        return {TextRead::Outcome::read,
                names[*text] == "STRING" ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes)};
    case Fetch::late:
        return {TextRead::Outcome::unanswered, {}};
    case Fetch::tooLarge:
        return {TextRead::Outcome::tooLarge, {}};
    case Fetch::refused:
        break;
    }
    return {TextRead::Outcome::none, {}};
}

} // namespace tirn
