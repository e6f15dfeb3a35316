#pragma once

#include <QString>

namespace tirn {

// The dictation settings kept in the standard settings file. Each call reads the file.
struct DictationPreferences {
    // "tirn.mac.sounds"; anything but a stored Boolean counts as on.
    static bool soundsEnabled();
    // Whether the mode (identifier in upper-case text) is listed under "tirn.mac.autoSendEnter",
    // so that Return follows the paste of its text.
    static bool autoSendListed(const QString& modeID);
};

} // namespace tirn
