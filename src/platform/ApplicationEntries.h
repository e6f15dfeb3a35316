#pragma once

#include <QHash>
#include <QString>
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

// The installed applications, found by id or by the window class their windows carry.
class ApplicationEntries {
public:
    virtual ~ApplicationEntries() = default;

    virtual std::optional<DesktopEntry> entry(const QString& id) const = 0;
    // The id of the application whose windows carry this WM_CLASS (instance and class parts),
    // when one matches.
    virtual std::optional<QString> idForWindowClass(const QString& instance, const QString& windowClass) const = 0;
};

} // namespace tirn
