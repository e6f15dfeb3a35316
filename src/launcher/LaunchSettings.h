#pragma once

#include "platform/linux/X11EarlyKeyGrab.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirn {

// What the launcher reads before the program's libraries are loaded, as the program reads it
// (`AppPaths`, the standard settings, `GlobalShortcuts` and `DictationShortcuts`): where the
// profile is, whether the run's shortcuts will be X11 key grabs, and the dictation shortcuts'
// combinations. Without Qt. `dictationShortcuts` reads the disk.
class LaunchSettings {
public:
    // The profile's lock file (`ProfileLock::fileName` in `AppPaths::appSupportDir`).
    static std::string profileLockFile();
    // `AppPaths::standardSettingsFile`.
    static std::string settingsFile();
    // Whether the program will grab its shortcuts on an X server: its Qt platform is X11's, as
    // far as the environment and the arguments tell before Qt is loaded.
    static bool shortcutsOnX11(int argc, char* argv[]);
    // The toggle and push-to-talk shortcuts with the user's choice, or their defaults.
    static std::vector<X11EarlyKeyGrab::Wanted> dictationShortcuts();
    static std::vector<X11EarlyKeyGrab::Wanted> dictationShortcutsIn(std::string_view settings);

    // The text a settings file keeps under `key` (as `SettingsSuite::string` reads it); nothing
    // for any other value, and for a file that does not parse whole, as Qt's reader refuses it.
    static std::optional<std::string> settingText(std::string_view settings, std::string_view key);
};

} // namespace tirn
