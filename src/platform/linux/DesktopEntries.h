#pragma once

#include "platform/ApplicationEntries.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace tirn {

// The applications GLib finds in the XDG data folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS),
// under the desktop-file ids and precedence GLib gives them. Read once, on first use, then
// immutable, so it may be read from any thread.
class DesktopEntries : public ApplicationEntries {
public:
    DesktopEntries() = default;

    static const DesktopEntries& shared();

    std::optional<DesktopEntry> entry(const QString& id) const override;
    // The desktop-file id of the application whose windows carry this WM_CLASS (instance and
    // class parts), when one matches; an entry shown on this desktop before one that is not.
    std::optional<QString> idForWindowClass(const QString& instance, const QString& windowClass) const override;
    std::optional<DesktopEntry> entryForFile(const QString& path) const override;
    QStringList applicationFolders() const override;
    QList<DesktopEntry> menuApplications() const override;
    std::vector<QImage> iconImages(const QStringList& icons, const QString& theme, int pixels) const override;

    // The application a desktop file's contents describe, under `id`; none for a hidden file,
    // one whose TryExec program is missing, or one that is not an application's.
    static std::optional<DesktopEntry> parse(const QByteArray& contents, const QString& id);

private:
    void load() const;

    mutable std::once_flag m_loaded;
    mutable QHash<QString, DesktopEntry> m_entries; // id -> entry
    mutable QHash<QString, QString> m_byWMClass;    // lower-case StartupWMClass -> id
    mutable QHash<QString, QString> m_byLowerID;    // lower-case id -> id
};

} // namespace tirn
