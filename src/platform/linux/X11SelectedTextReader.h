#pragma once

#include "platform/SelectedTextReader.h"

#include <QByteArray>
#include <QThreadPool>

#include <chrono>

namespace tirn {

class Clipboard;

// The selection of X11 programs is the PRIMARY selection: whatever was last highlighted,
// offered by the program that highlighted it. It outlives the window it came from, so it
// counts only while its owner belongs to the program of the active window; anything else is
// a stale highlight elsewhere, and there is no selection. Reading it never touches the
// clipboard, and runs on a thread of the reader's own over a display connection of its own,
// bounded in time: an owner that does not answer costs at most `readDeadline` and never holds
// the caller's thread.
class X11SelectedTextReader : public SelectedTextReader {
public:
    static constexpr std::chrono::milliseconds readDeadline{2000};
    // Longer selections are not read.
    static constexpr qint64 maxBytes = 4 * 1024 * 1024;

    // `clipboard` must outlive the reader; nullptr reads the session's own, on the display
    // named (empty: $DISPLAY). A clipboard given in its place has no owner to check: its
    // selection is taken as it is.
    explicit X11SelectedTextReader(Clipboard* clipboard = nullptr, QByteArray displayName = {});

    QCoro::Task<Expected<std::optional<QString>, Failure>> selectedText() override;
    // The text of the reader's failures.
    static QString unansweredDescription();
    static QString tooLargeDescription();

    // Whether the PRIMARY selection's owner window and the active window (_NET_ACTIVE_WINDOW,
    // else the input focus) belong to one X client or to one process. False without an owner,
    // an active window or a display. Waits for the X server: off the main thread.
    static bool selectionBelongsToActiveWindow(const QByteArray& displayName);

private:
    Clipboard* m_clipboard;
    QByteArray m_displayName;
    QThreadPool m_pool;
};

} // namespace tirn
