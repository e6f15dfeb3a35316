#pragma once

#include "dictation/RecorderOverlay.h"

namespace tirn {

// Shows nothing: sessions without screens, and the controller until the screens install theirs.
class NullRecorderOverlay : public RecorderOverlay {
public:
    void show(DictationController&) override {}
    void hide() override {}
};

} // namespace tirn
