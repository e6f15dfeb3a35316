#pragma once

#include "platform/ApplicationEntries.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace tirn {

// The desktop files of the XDG data folders, the user's first. Immutable once built, so it
// may be read from any thread.
class DesktopEntries : public ApplicationEntries {
public:
    explicit DesktopEntries(const QStringList& dataDirs);

    // Built on first use from $XDG_DATA_HOME and $XDG_DATA_DIRS. Safe from any thread.
    static const DesktopEntries& shared();
    static QStringList standardDataDirs();

    std::optional<DesktopEntry> entry(const QString& id) const override;
    // The desktop-file id of the application whose windows carry this WM_CLASS (instance and
    // class parts), when one matches.
    std::optional<QString> idForWindowClass(const QString& instance, const QString& windowClass) const override;

    static std::optional<DesktopEntry> parse(const QByteArray& contents, const QString& id);

private:
    QHash<QString, DesktopEntry> m_entries; // id -> entry
    QHash<QString, QString> m_byWMClass;    // lower-case StartupWMClass -> id
    QHash<QString, QString> m_byLowerID;    // lower-case id -> id
};

} // namespace tirn
