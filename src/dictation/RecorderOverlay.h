#pragma once

namespace tirn {

class DictationController;

// The floating panel that shows a dictation in progress (state, level, mode menu, cancel
// button). The controller lives below the widgets, so the screens install the real panel.
class RecorderOverlay {
public:
    virtual ~RecorderOverlay() = default;

    // Creates the panel bound to the controller on first use, places it and raises it.
    virtual void show(DictationController& controller) = 0;
    // Orders the panel out when it exists; nothing otherwise.
    virtual void hide() = 0;
    // Says `text` (a failure the user did not see happen) to screen readers, shown or not.
    virtual void announce(const QString& text) { (void)text; }
};

} // namespace tirn
