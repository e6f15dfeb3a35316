#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>

#include <cstdint>

namespace tirn {

// Who reads what this process holds on the clipboard and in the PRIMARY selection. Another
// program asks for the text through a request that Qt's own display connection receives; a
// window of this process reads it directly from Qt. Both are noted, in order, so that the
// paste can tell whether the program it went to took the text. Main thread; Qt's xcb platform
// only (elsewhere nothing is ever noted).
class X11ClipboardReads : public QAbstractNativeEventFilter {
public:
    // The one watch of the run, installed on the application at its first use.
    static X11ClipboardReads& shared();

    // Called by the content we hold each time it hands out its data.
    void noteContentRead();
    quint64 mark() const { return m_count; }
    // Whether, after `mark`, the program with `window` read anything (a window of this process
    // counts the reads made in this process).
    bool readByProgramOf(quint64 window, quint64 mark) const;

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
    void noteReadBy(std::uint32_t client);

    // The number of each client's last read, this process's own under its own client.
    QHash<std::uint32_t, quint64> m_lastReads;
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
