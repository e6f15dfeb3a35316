#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tirn {

// One installed application as its desktop file describes it. Only descriptive keys are read;
// nothing in a desktop file is ever run.
struct DesktopEntry {
    // The desktop-file id without ".desktop": the path below "applications", sub-folders
    // joined with "-" (applications/kde/org.kde.kate.desktop: "kde-org.kde.kate").
    QString id;
    QString name;
    // The name a Canadian French reader sees: Name[fr_CA], else Name[fr]; empty when the file
    // has neither.
    QString frenchName;
    QString icon;
    QString startupWMClass;
    // False when the file asks to be left out of this desktop's menus (NoDisplay, OnlyShowIn,
    // NotShowIn): the application is still there, but another entry for the same windows wins.
    bool shown = true;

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
    // The application a desktop file describes, under the id its place in the applications
    // folders gives it; none for a file outside them, a hidden one, or one that names no
    // application. Reads the file: worker threads only.
    virtual std::optional<DesktopEntry> entryForFile(const QString& path) const = 0;
    // The folders that hold the desktop files, the user's first. Reads nothing.
    virtual QStringList applicationFolders() const = 0;
    // The applications this desktop's menus show, each id under the file that wins it, read
    // anew from the folders (one installed since the run began is there). Reads the files:
    // worker threads only.
    virtual QList<DesktopEntry> menuApplications() const = 0;
    // The images of entries' icons (an icon theme's name, or a file's path), each at most
    // `pixels` wide and high, found in `theme`, the themes it inherits, then the unthemed
    // ones; a null image where none is found. Reads files: worker threads only.
    virtual std::vector<QImage> iconImages(const QStringList& icons, const QString& theme, int pixels) const = 0;
};

} // namespace tirn
