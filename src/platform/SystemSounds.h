#pragma once

#include <QString>

namespace tirn {

// The short sounds that mark the start and end of a dictation.
class SystemSounds {
public:
    virtual ~SystemSounds() = default;

    // Plays the named sound ("Pop", "Glass"); nothing when the system has no such sound.
    virtual void play(const QString& name) = 0;
    // The alert sound.
    virtual void beep() = 0;
};

} // namespace tirn
