#pragma once

#include <QByteArray>

#include <chrono>

namespace tirn {

// Asks the sound server (PulseAudio, or PipeWire's server for it) for a short record stream
// on one source and says whether it delivered samples in time. Qt's capture, once it has
// asked for its stream, waits without end for the first samples, which a silent or
// suspended source never gives; this asks first, with a bound, and leaves nothing behind
// either way. Blocks the calling thread: never the main one.
class PulseSourceProbe {
public:
    // `source`: the server's name of the source (a Qt audio device's identifier); empty for
    // the default one. True as well when the server cannot be asked at all: the capture's
    // own start then decides.
    static bool answers(const QByteArray& source, std::chrono::milliseconds limit);
};

} // namespace tirn
