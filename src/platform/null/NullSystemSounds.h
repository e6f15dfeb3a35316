#pragma once

#include "platform/SystemSounds.h"

namespace tirn {

// Plays nothing: sessions without sound, and until the screens install their player.
class NullSystemSounds : public SystemSounds {
public:
    void play(const QString&) override {}
    void beep() override {}
};

} // namespace tirn
