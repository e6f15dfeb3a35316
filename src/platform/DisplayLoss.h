#pragma once

namespace tirn {

// Whether the session's display has gone (a log-out that ends it, a crashed X server): once it
// has, the run's end asks nothing more of it (no window to hide, no clipboard to hand over),
// since nothing can reach it any more. Set once by the desktop's layer that sees it go. Any thread.
class DisplayLoss {
public:
    static bool happened();
    static void markHappened();
};

} // namespace tirn
