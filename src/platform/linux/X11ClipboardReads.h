#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>

#include <cstdint>
#include <optional>

namespace tirn {

// Who reads what this process holds on the clipboard and in the PRIMARY selection. Another
// program asks for the text through a request that Qt's own display connection receives; a
// window of this process reads it directly from Qt. Both are noted, in order, so that the
// paste can tell whether the program it went to took the text: a reader counts as that
// program when it is the same display client, or a client of the same process (some programs
// read the clipboard over a connection of their own), as the X-Resource extension tells.
// A request for the list of formats alone is noted too, apart: some programs ask for it as
// soon as the clipboard changes hands, and judge a paste keystroke by the last list they saw.
// Main thread; Qt's xcb platform only (elsewhere nothing is ever noted).
class X11ClipboardReads : public QAbstractNativeEventFilter {
public:
    // The one watch of the run, installed on the application at its first use.
    static X11ClipboardReads& shared();

    // Called by the content we hold each time it hands out its data.
    void noteContentRead();
    // Also starts the look-ups of the next paste afresh: a client's number may be another
    // process's by then.
    quint64 mark();
    // Whether, after `mark`, the program with `window` read anything (a window of this process
    // counts the reads made in this process).
    bool readByProgramOf(quint64 window, quint64 mark) const;
    // Whether, after `mark`, the program with `window` asked anything, the list of formats
    // included; a window of this process has always seen what this process holds.
    bool askedByProgramOf(quint64 window, quint64 mark) const;
    // The program's process, or its display client's base when the server cannot tell (the
    // two kept apart by the high bits).
    quint64 programOf(quint64 window) const;
    // The process behind `window` by this process's own ids: 0 when the server cannot tell, or
    // counts processes otherwise than we do (it runs in another process namespace).
    qint64 localProcessOf(quint64 window) const;
    // A round trip on Qt's display connection: every answer Qt gave so far has reached the server.
    void flushAnswers();

    // Our own look at what we hold (is the text still ours?) is nobody's paste.
    class OwnLook {
    public:
        OwnLook() { ++shared().m_ownLooks; }
        ~OwnLook() { --shared().m_ownLooks; }
        OwnLook(const OwnLook&) = delete;
        OwnLook& operator=(const OwnLook&) = delete;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    X11ClipboardReads();
    // The part of a window's identifier that names the display client that made it.
    std::uint32_t clientOf(std::uint32_t window) const { return window & ~m_idMask; }
    void noteRequestBy(std::uint32_t client, std::uint32_t process, bool read);
    // The process behind a display client, by one of its windows (asked while it exists: a
    // reader's connection may be gone by the time the paste looks); 0 when the server cannot
    // tell (no X-Resource extension, a client on another machine).
    std::uint32_t processOf(std::uint32_t window) const;
    // The server's answer for the client that made `window`, asked now.
    std::uint32_t askProcessOf(std::uint32_t window) const;

    struct LastRead {
        quint64 number = 0;
        std::uint32_t process = 0;
    };
    using LastReads = QHash<std::uint32_t, LastRead>;
    bool byProgramOf(const LastReads& requests, quint64 window, quint64 mark) const;
    // Each client's last read, this process's own under its own client, and its last request
    // of any kind.
    LastReads m_lastReads;
    LastReads m_lastRequests;
    mutable QHash<std::uint32_t, std::uint32_t> m_windowProcesses; // window → process, for one paste
    // Whether the server gives this process's own connection this process's id (asked once).
    mutable std::optional<bool> m_sameProcessIds;
    void* m_connection = nullptr;
    bool m_hasResources = false;
    quint64 m_count = 0;
    int m_ownLooks = 0;
    // Qt is answering another program's request: what it reads meanwhile is that program's.
    bool m_servingRequest = false;
    bool m_active = false;
    std::uint32_t m_clipboardAtom = 0;
    std::uint32_t m_targetsAtom = 0;
    std::uint32_t m_timestampAtom = 0;
    std::uint32_t m_saveTargetsAtom = 0;
    std::uint32_t m_ownBase = 0;
    std::uint32_t m_idMask = 0;
};

} // namespace tirn
