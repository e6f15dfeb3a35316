#pragma once

#include "dictation/RecorderOverlay.h"

#include <functional>

namespace tirn {

// The controller's overlay: the run's one recording overlay, bound on its first showing to
// the controller that shows it (state, level, modes, cancel) and to the settings window.
class RecorderHUDOverlay : public RecorderOverlay {
public:
    explicit RecorderHUDOverlay(std::function<void()> openSettings = {});

    void show(DictationController& controller) override;
    void hide() override;

private:
    std::function<void()> m_openSettings;
};

} // namespace tirn
