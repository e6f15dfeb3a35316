#pragma once

#include <QString>

namespace tirn {

// Whether the desktop session starts Tirn when the user logs in: an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/tirn.desktop", that runs this very executable. Each call looks
// at the file again (a stat or one small write on the calling thread).
class LaunchAtLogin {
public:
    static QString entryPath();
    static bool isEnabled();
    // Writes or removes the entry; false when the file could not be written or removed.
    static bool setEnabled(bool enabled);
    // The entry's text for an executable at `program`: the desktop entry the installation
    // puts in the application menu (same name, icon and id), running `program`. Empty when
    // that entry cannot be read.
    static QString entryText(const QString& program);
};

} // namespace tirn
