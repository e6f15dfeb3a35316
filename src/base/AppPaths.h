#pragma once

#include <QString>

namespace tirn {

// Where the application keeps its files (XDG base directories). Every call reads the
// environment again, so tests can point the variables at temporary folders.
class AppPaths {
public:
    static QString configHome(); // $XDG_CONFIG_HOME or ~/.config
    static QString dataHome();   // $XDG_DATA_HOME or ~/.local/share
    static QString cacheHome();  // $XDG_CACHE_HOME or ~/.cache

    static QString appConfigDir();         // <config>/tirn
    static QString appSupportDir();        // <data>/tirn (stores)
    static QString groupContainerDir();    // <data>/tirn/group
    static QString documentsDir();         // <data>/tirn/Documents
    static QString groupSettingsFile();    // <config>/tirn/group-settings.json
    static QString standardSettingsFile(); // <config>/tirn/settings.json

    // A private folder (mode 0700) for temporary files; created on demand. Empty when
    // it cannot be created.
    static QString tempDir();

    // Creates the folder (and parents) if needed; false when it cannot be made.
    static bool ensureDir(const QString& path, bool privateMode = false);
    // Marks a folder as excluded from backups (CACHEDIR.TAG).
    static bool excludeFromBackups(const QString& folder);
    // A bare file name: not empty, no separator, not "." or "..".
    static bool isBareFileName(const QString& name);
};

} // namespace tirn
