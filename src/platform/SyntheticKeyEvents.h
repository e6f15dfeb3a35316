#pragma once

#include <QDateTime>

namespace tirn {

// What the application's own event monitors need to tell our synthetic keystrokes from the
// user's: when the last burst was posted and how many presses are still to be seen by the
// watch that runs, and only those: a count that outlived its presses would take the user's
// for ours. Main thread only.
class SyntheticKeyEvents {
public:
    static QDateTime lastSyntheticEventAt();
    static qint64 pendingSyntheticEventCount();
    static void notePosted(qint64 presses);

    // The monitor's rule for a key event: one from our XTest source is ours; another one is
    // ours too when it comes at most 2 s after the last burst, or after the last event so
    // claimed, while presses are pending (then one fewer is pending); later, the count is
    // dropped and the event is the user's.
    static bool claimEvent(bool fromOurSource, const QDateTime& at);
    // A watch of the session's keys starts: the presses posted before it, handled by the
    // display server already, will never reach it, so none of them is pending any more.
    static void watchStarted();

    static void resetForTesting();
};

} // namespace tirn
