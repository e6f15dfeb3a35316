#pragma once

namespace tirn {

// Opens the desktop's settings of the sound input, where the user picks and unmutes the
// microphone: the PulseAudio volume control on its input tab, else the GNOME sound panel.
// Nothing happens when neither is installed.
class MicrophoneSettings {
public:
    static bool open();
};

} // namespace tirn
