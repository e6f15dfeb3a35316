#pragma once

class QWidget;

namespace tirn {

// Which windows are the application's own screens: a widget of ours, or a window one of them
// opened (a dialog, a file chooser). Main thread.
class OwnWindows {
public:
    static bool isOurs(const QWidget* window);
    // One of them has the keyboard focus: what the user types goes to Tirn, not to the program
    // a dictation was meant for.
    static bool haveFocus();
};

} // namespace tirn
