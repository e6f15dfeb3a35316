#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tirn {

// Whether the desktop session starts Tirn when the user logs in: an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/tirn.desktop", that runs this very executable. The entry is
// read as the session reads it: the user's folder before the system's ($XDG_CONFIG_DIRS), and
// an entry the desktop's own settings switched off ("Hidden", "X-GNOME-Autostart-enabled"),
// meant for other desktops or whose program is missing starts nothing. Each call looks at the
// files again (a few small reads, or one small write, on the calling thread).
class LaunchAtLogin {
public:
    static QString entryPath();
    static bool isEnabled();
    // Writes or removes the entry; false when the file could not be written or removed. An
    // entry of the system's is switched off by one of the user's that hides it.
    static bool setEnabled(bool enabled);
    // Whether the session starts the entry of `text` on the desktops `currentDesktops`
    // ($XDG_CURRENT_DESKTOP, split).
    static bool entryStarts(const QByteArray& text, const QStringList& currentDesktops);
    // The entry's text for an executable at `program`: the desktop entry the installation
    // puts in the application menu (same name, icon and id), running `program`. Empty when
    // that entry cannot be read.
    static QString entryText(const QString& program);
};

} // namespace tirn
