#pragma once

#include <functional>

namespace tirn {

// The work done when the main window comes on screen. The shortcut service keeps every
// handler it is given and calls them all for each press, so the named shortcuts' handlers
// are registered once per run: registering them again on each reopening of the window would
// make one press dictate or transform several times.
class MainWindowAppearance {
public:
    // Each appearance: the controller's store context, the primary shortcut's controller, the
    // per-mode shortcuts (each mode once per run).
    std::function<void()> everyAppearance;
    // Once per run: the handlers of "toggleDictation", "transformSelection" and "pushToTalk".
    std::function<void()> registerNamedShortcuts;

    void appeared();
    // Registers the named shortcuts now unless done already: the start-up does so as soon as the
    // controller exists, so that a press made while the window is still coming counts; the first
    // appearance does so otherwise.
    void registerNamedShortcutsOnce();
    int appearances() const { return m_appearances; }
    bool namedShortcutsRegistered() const { return m_namedRegistered; }

private:
    int m_appearances = 0;
    bool m_namedRegistered = false;
};

} // namespace tirn
