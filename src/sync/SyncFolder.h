#pragma once

#include "base/SettingsSuite.h"

#include <QString>

#include <optional>

namespace tirn {

// The folder the user chose to carry the data between computers (kept in step by a tool such
// as Syncthing or Nextcloud). It stands for the cloud account: no folder chosen means no
// account. The root is never created here: a chosen folder that is missing is a drive not
// mounted or a sync tool not running, not something to paper over with an empty folder.
// Reads the standard settings at every call; touches the disk only in `accountStatus`.
class SyncFolder {
public:
    enum class AccountStatus { couldNotDetermine, available, restricted, noAccount, temporarilyUnavailable };

    static inline const QString rootKey = QStringLiteral("tirn.linux.cloudRoot");

    explicit SyncFolder(SettingsSuite settings);
    static SyncFolder standard();

    // The chosen folder (absolute, cleaned), or nothing when none is chosen.
    std::optional<QString> root() const;
    // Where documents live ("<root>/Documents"); empty without a root.
    QString documentsDir() const;
    // Where the store's mirror keeps one folder of batches per device; empty without a root.
    QString mirrorDir() const;

    AccountStatus accountStatus() const;
    // Creates `folder` (mode 0700), which lies inside the root, one level at a time below the
    // root, so a root that went away meanwhile is never made again. 0, or the errno.
    int createInside(const QString& folder) const;
    static QString statusName(AccountStatus status);

    // A folder or file name that is exactly a UUID (no braces), as device folders are named.
    static bool isUuidName(const QString& name);

private:
    SettingsSuite m_settings;
};

} // namespace tirn
