#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tirn {

// The files of named icons where the freedesktop icon themes keep them: `theme` first, then
// the themes it inherits, then "hicolor", then the unthemed images of the pixmaps folders.
// Each theme's index and each folder's listing is read once for the life of the instance: one
// instance for one series of lookups, on one worker thread, since all of it reads the disk.
class IconThemeFiles {
public:
    explicit IconThemeFiles(const QString& theme, QStringList iconFolders = standardIconFolders(),
                            QStringList pixmapFolders = standardPixmapFolders());

    // The file that best holds the icon `name` at `pixels` (`name` itself when it is a file's
    // absolute path); empty when there is none.
    QString find(const QString& name, int pixels);
    // That file's image, at most `pixels` wide and high; null when there is none or it cannot
    // be read within bounds.
    QImage image(const QString& name, int pixels);

    // $HOME/.icons, $XDG_DATA_HOME/icons, then each of $XDG_DATA_DIRS/icons.
    static QStringList standardIconFolders();
    // Each of $XDG_DATA_DIRS/pixmaps (/usr/share/pixmaps among them).
    static QStringList standardPixmapFolders();

private:
    // One folder of a theme, of the sizes its index gives it.
    struct SizedFolder {
        QString path; // below the theme's folder
        enum class Type { fixed, scalable, threshold } type = Type::threshold;
        int size = 0;
        int minSize = 0;
        int maxSize = 0;
        int threshold = 2;
        int scale = 1;

        bool matches(int pixels) const;
        int distance(int pixels) const;
    };
    struct Theme {
        QStringList roots; // the theme's folder in each icon folder that has one
        QList<SizedFolder> folders;
        QStringList inherits;
    };

    const Theme& theme(const QString& name);
    QString lookUp(const QString& name, int pixels, const Theme& theme);
    bool holds(const QString& folder, const QString& file);

    QString m_theme;
    QStringList m_iconFolders;
    QStringList m_pixmapFolders;
    QHash<QString, Theme> m_themes;
    QHash<QString, QSet<QString>> m_listings;
};

} // namespace tirn
