#pragma once

#include "dictation/RecorderOverlay.h"

#include <functional>

namespace tirn {

class FrontmostApplication;
class RecorderHUDView;

// The controller's overlay: the run's one recording overlay, bound on its first showing to
// the controller that shows it (state, level, modes, cancel) and to the settings window, and
// shown on the screen of the window that has the keyboard, as `frontmost` last saw it.
class RecorderHUDOverlay : public RecorderOverlay {
public:
    explicit RecorderHUDOverlay(const FrontmostApplication* frontmost = nullptr,
                                std::function<void()> openSettings = {});

    void show(DictationController& controller) override;
    void hide() override;
    void announce(const QString& text) override;

private:
    void bind(RecorderHUDView& view, DictationController& controller);

    const FrontmostApplication* m_frontmost;
    std::function<void()> m_openSettings;
};

} // namespace tirn
