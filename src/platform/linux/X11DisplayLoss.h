#pragma once

#include <functional>

struct _XDisplay;

namespace tirn {

// Keeps the run's end when the X server goes away under the program (a log-out that ends the
// display, a crashed server). Qt's X11 platform ends the process at once when it finds its
// connection broken ("The X11 connection broke", then exit), which would skip the end that keeps
// a recording and makes the held saves. Here the loss is taken up first, wherever it shows: in
// Qt's own reading of its connection (its warning, on the main thread, just before it would end
// the process) or in an Xlib call on any display of the process (the I/O error handler, which
// is ours). Qt's reading of its dead connection is then taken out of the main thread's event
// loop, so that nothing more reads the display and the end's own event loops run, and the
// ending runs on the main thread and ends the process itself. An Xlib display watched here
// fails its calls once the server is gone instead of ending the process. Qt's event loop must
// be GLib's (the default); with another one, a loss ends the process as Qt does.
class X11DisplayLoss {
public:
    // What runs once the display is lost: on the main thread, and it must end the process.
    using Ending = std::function<void()>;

    // On the main thread, once the application object is up on Qt's X11 platform (nothing on
    // another one): from now on the loss is watched for.
    static void install();
    // The ending; until it is set (empty: again unset), a loss ends the process as Qt does.
    static void setEnding(Ending ending);
    // An Xlib display of ours: its calls fail once the server is gone, and say so here.
    static void watch(_XDisplay* display);
};

} // namespace tirn
