#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace tirn {

// One installed application as its desktop file describes it. Only descriptive keys are read;
// nothing in a desktop file is ever run.
struct DesktopEntry {
    QString id; // the file name without ".desktop", sub-folders joined with "-"
    QString name;
    QHash<QString, QString> localizedNames; // locale ("fr", "fr_CA") -> name
    QString icon;
    QString startupWMClass;

    // The name in the interface language when the file has one.
    QString displayName() const;
};

// The desktop files of the XDG data folders, the user's first. Immutable once built, so it
// may be read from any thread.
class DesktopEntries {
public:
    explicit DesktopEntries(const QStringList& dataDirs);

    // Built on first use from $XDG_DATA_HOME and $XDG_DATA_DIRS. Safe from any thread.
    static const DesktopEntries& shared();
    static QStringList standardDataDirs();

    std::optional<DesktopEntry> entry(const QString& id) const;
    // The desktop-file id of the application whose windows carry this WM_CLASS (instance and
    // class parts), when one matches.
    std::optional<QString> idForWindowClass(const QString& instance, const QString& windowClass) const;

    static std::optional<DesktopEntry> parse(const QByteArray& contents, const QString& id);

private:
    QHash<QString, DesktopEntry> m_entries; // id -> entry
    QHash<QString, QString> m_byWMClass;    // lower-case StartupWMClass -> id
    QHash<QString, QString> m_byLowerID;    // lower-case id -> id
};

} // namespace tirn
