#pragma once

#include "platform/SelectedTextReader.h"

#include <QByteArray>

namespace tirn {

class Clipboard;

// The selection of X11 programs is the PRIMARY selection: whatever was last highlighted,
// offered by the program that highlighted it. It outlives the window it came from, so it
// counts only while its owner belongs to the program of the active window; anything else is
// a stale highlight elsewhere, and there is no selection. Reading it never touches the
// clipboard.
class X11SelectedTextReader : public SelectedTextReader {
public:
    // `clipboard` must outlive the reader; nullptr reads the session's own, on the display
    // named (empty: $DISPLAY). A clipboard given in its place has no owner to check: its
    // selection is taken as it is.
    explicit X11SelectedTextReader(Clipboard* clipboard = nullptr, QByteArray displayName = {});

    QCoro::Task<Expected<std::optional<QString>, Failure>> selectedText() override;

    // Whether the PRIMARY selection's owner window and the active window (_NET_ACTIVE_WINDOW,
    // else the input focus) belong to one X client or to one process. False without an owner,
    // an active window or a display. Waits for the X server: off the main thread.
    static bool selectionBelongsToActiveWindow(const QByteArray& displayName);

private:
    Clipboard* m_clipboard;
    QByteArray m_displayName;
};

} // namespace tirn
