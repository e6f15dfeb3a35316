#pragma once

#include "platform/linux/X11EarlyKeyGrab.h"

#include <memory>

namespace tirn {

// What the launcher (src/launcher) took for the program before it loaded it, handed to the
// program's entry with the process's arguments: the profile's lock (`ProfileLockFile`, held)
// and the dictation shortcuts' keys (`X11EarlyKeyGrab`). Each is missing when the launcher could
// not take it; the program then takes it itself, as it would without a launcher.
struct LaunchHandOff {
    int profileLock = -1;
    std::unique_ptr<X11EarlyKeyGrab> keys;

    // The program's library, as the launcher loads it, and its entry,
    // `int tirnRun(int argc, char* argv[], LaunchHandOff& handOff)`.
    static constexpr const char* programLibrary = "libtirn-app.so";
    static constexpr const char* entryName = "tirnRun";
    using Entry = int (*)(int argc, char* argv[], LaunchHandOff& handOff);
};

} // namespace tirn
