/*
 * Resolves an icon name to a file on disk and decodes it at a requested size. image() calls
 * find(), which orders the themes to try, runs lookUp() on each and falls back to the pixmap
 * folders. theme() parses a theme's index.theme into sized folders, and lookUp() ranks those by
 * how near they come to the requested pixels. Parsed themes and folder listings stay cached on the
 * instance, so a file installed after its folder was first listed is not found. Neither cache is
 * locked, so calls on one instance must not overlap.
 */
#include "platform/linux/IconThemeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include <glib.h>

namespace tirn {

namespace {

// An icon is a few kilobytes; anything much larger is not one.
constexpr qint64 kLargestIconFile = 4 * 1024 * 1024;
// What decoding one icon may take, in megabytes: a small file may still claim a huge picture.
constexpr int kIconDecodeMegabytes = 32;
// A theme that inherits itself, or a long chain, ends the walk rather than hold it.
constexpr int kDeepestInheritance = 8;

// The order is a preference: within one folder a .png wins over an .svg, and that over an .xpm.
// find() also uses the list to strip a suffix from the name.
const QStringList& iconSuffixes()
{
    static const QStringList suffixes{QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".xpm")};
    return suffixes;
}

struct IconKeyFileRelease {
    void operator()(GKeyFile* keys) const { g_key_file_unref(keys); }
};

// GLib returns 0 both for a stored 0 and for a failure, so only the error tells a missing or
// malformed number, which yields `fallback`, from a real zero.
int keyInteger(GKeyFile* keys, const QByteArray& group, const char* key, int fallback)
{
    GError* error = nullptr;
    const int value = g_key_file_get_integer(keys, group.constData(), key, &error);
    if (error) {
        g_error_free(error);
        return fallback;
    }
    return value;
}

QStringList keyList(GKeyFile* keys, const char* group, const char* key)
{
    QStringList out;
    gsize count = 0;
    gchar** values = g_key_file_get_string_list(keys, group, key, &count, nullptr);
    for (gsize i = 0; i < count; ++i) {
        const QString value = QString::fromUtf8(values[i]).trimmed();
        if (!value.isEmpty())
            out.append(value);
    }
    g_strfreev(values);
    return out;
}

} // namespace

// A threshold folder of size 48 and threshold 2 matches 46 to 50 pixels. A folder with a scale
// above 1 never matches and can only be chosen through distance().
bool IconThemeFiles::SizedFolder::matches(int pixels) const
{
    if (scale != 1)
        return false;
    switch (type) {
    case Type::fixed:
        return size == pixels;
    case Type::scalable:
        return minSize <= pixels && pixels <= maxSize;
    case Type::threshold:
        return size - threshold <= pixels && pixels <= size + threshold;
    }
    return false;
}

// Measured in real pixels, size times scale, and 0 inside the range. A fixed folder of size 24 at
// scale 2 is at distance 0 from 48 pixels, though matches() rejects it.
int IconThemeFiles::SizedFolder::distance(int pixels) const
{
    const auto outside = [pixels](int low, int high) {
        if (pixels < low)
            return low - pixels;
        if (pixels > high)
            return pixels - high;
        return 0;
    };
    switch (type) {
    case Type::fixed:
        return std::abs(size * scale - pixels);
    case Type::scalable:
        return outside(minSize * scale, maxSize * scale);
    case Type::threshold:
        return outside((size - threshold) * scale, (size + threshold) * scale);
    }
    return INT_MAX;
}

IconThemeFiles::IconThemeFiles(const QString& theme, QStringList iconFolders, QStringList pixmapFolders)
    : m_theme(theme), m_iconFolders(std::move(iconFolders)), m_pixmapFolders(std::move(pixmapFolders))
{
}

QStringList IconThemeFiles::standardIconFolders()
{
    QStringList folders{QFile::decodeName(g_get_home_dir()) + QStringLiteral("/.icons"),
                        QFile::decodeName(g_get_user_data_dir()) + QStringLiteral("/icons")};
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir)
        folders.append(QFile::decodeName(*dir) + QStringLiteral("/icons"));
    return folders;
}

QStringList IconThemeFiles::standardPixmapFolders()
{
    QStringList folders;
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir)
        folders.append(QFile::decodeName(*dir) + QStringLiteral("/pixmaps"));
    return folders;
}

// Returns a reference into m_themes that holds only until another theme is inserted, as a QHash
// may move its entries when it grows. A theme found nowhere is cached too, with no roots and no
// folders.
const IconThemeFiles::Theme& IconThemeFiles::theme(const QString& name)
{
    const auto known = m_themes.constFind(name);
    if (known != m_themes.constEnd())
        return *known;
    Theme read;
    QString index;
    for (const QString& folder : m_iconFolders) {
        const QString root = folder + QLatin1Char('/') + name;
        if (!QFileInfo(root).isDir())
            continue;
        // A theme may be spread over several icon folders: all its roots are searched, but only
        // the first index.theme met describes it, so a user's copy comes before the system's.
        read.roots.append(root);
        if (index.isEmpty() && QFileInfo(root + QStringLiteral("/index.theme")).isFile())
            index = root + QStringLiteral("/index.theme");
    }
    const std::unique_ptr<GKeyFile, IconKeyFileRelease> keys(g_key_file_new());
    // GLib splits lists at semicolons by default, while index.theme uses commas; this must come
    // before keyList() reads from the file.
    g_key_file_set_list_separator(keys.get(), ',');
    if (!index.isEmpty()
        && g_key_file_load_from_file(keys.get(), QFile::encodeName(index).constData(), G_KEY_FILE_NONE, nullptr)) {
        read.inherits = keyList(keys.get(), "Icon Theme", "Inherits");
        QStringList paths = keyList(keys.get(), "Icon Theme", "Directories");
        paths += keyList(keys.get(), "Icon Theme", "ScaledDirectories");
        for (const QString& path : paths) {
            const QByteArray group = path.toUtf8();
            // A folder without its group, or without a size, is not part of the theme.
            if (!g_key_file_has_group(keys.get(), group.constData()))
                continue;
            SizedFolder folder;
            folder.path = path;
            folder.size = keyInteger(keys.get(), group, "Size", 0);
            if (folder.size <= 0)
                continue;
            folder.scale = std::max(1, keyInteger(keys.get(), group, "Scale", 1));
            // Both bounds default to the size, so a scalable folder that gives only Size=48
            // matches 48 alone.
            folder.minSize = keyInteger(keys.get(), group, "MinSize", folder.size);
            folder.maxSize = keyInteger(keys.get(), group, "MaxSize", folder.size);
            folder.threshold = keyInteger(keys.get(), group, "Threshold", 2);
            gchar* type = g_key_file_get_string(keys.get(), group.constData(), "Type", nullptr);
            const QByteArray typeName(type ? type : "Threshold");
            g_free(type);
            folder.type = typeName == "Fixed" ? SizedFolder::Type::fixed
                : typeName == "Scalable"      ? SizedFolder::Type::scalable
                                              : SizedFolder::Type::threshold;
            read.folders.append(folder);
        }
    }
    return *m_themes.insert(name, read);
}

// An absent folder lists as empty and is cached like any other, so trying several names and
// suffixes costs one directory read per folder.
bool IconThemeFiles::holds(const QString& folder, const QString& file)
{
    auto listing = m_listings.find(folder);
    if (listing == m_listings.end()) {
        const QStringList names = QDir(folder).entryList(QDir::Files);
        listing = m_listings.insert(folder, QSet<QString>(names.begin(), names.end()));
    }
    return listing->contains(file);
}

// An exact folder that has the icon ends the search; otherwise the nearest one wins, and the first
// listed on a tie. For 48 pixels with fixed folders 32, 64 and 48 all holding the icon, 32 is kept
// at distance 16, 64 is skipped as no nearer, and 48 is returned.
QString IconThemeFiles::lookUp(const QString& name, int pixels, const Theme& theme)
{
    QString closest;
    int closestDistance = INT_MAX;
    for (const SizedFolder& folder : theme.folders) {
        const bool exact = folder.matches(pixels);
        const int distance = exact ? 0 : folder.distance(pixels);
        if (!exact && distance >= closestDistance)
            continue;
        for (const QString& root : theme.roots) {
            const QString path = root + QLatin1Char('/') + folder.path;
            for (const QString& suffix : iconSuffixes()) {
                if (!holds(path, name + suffix))
                    continue;
                if (exact)
                    return path + QLatin1Char('/') + name + suffix;
                // Recorded only once the file is known to exist, so a nearer folder without the
                // icon does not hide a farther one that has it.
                closest = path + QLatin1Char('/') + name + suffix;
                closestDistance = distance;
                break;
            }
            if (closestDistance == distance)
                break;
        }
    }
    return closest;
}

QString IconThemeFiles::find(const QString& name, int pixels)
{
    if (name.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(name))
        return QFileInfo(name).isFile() ? name : QString();
    // A name is looked up in the themes' folders, never as a way out of them.
    if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return QString();
    QString bare = name;
    for (const QString& suffix : iconSuffixes())
        if (bare.endsWith(suffix))
            bare.chop(suffix.size());
    // The theme, then each theme it inherits before the next one it names, then hicolor.
    QStringList order;
    const auto walk = [this, &order](const auto& self, const QString& themeName, int depth) -> void {
        if (themeName.isEmpty() || order.contains(themeName) || depth > kDeepestInheritance)
            return;
        order.append(themeName);
        // A copy, not a reference: the recursive calls insert into m_themes and could move the
        // entry whose list is being walked.
        const QStringList parents = theme(themeName).inherits;
        for (const QString& parent : parents)
            self(self, parent, depth + 1);
    };
    walk(walk, m_theme, 0);
    // An inherited hicolor may sit in the middle; moving it to the end gives the other themes
    // their turn first, and hicolor is tried even when no theme names it.
    order.removeAll(QStringLiteral("hicolor"));
    order.append(QStringLiteral("hicolor"));
    for (const QString& themeName : order) {
        const QString found = lookUp(bare, pixels, theme(themeName));
        if (!found.isEmpty())
            return found;
    }
    for (const QString& folder : m_pixmapFolders)
        for (const QString& suffix : iconSuffixes())
            if (holds(folder, bare + suffix))
                return folder + QLatin1Char('/') + bare + suffix;
    return QString();
}

QImage IconThemeFiles::image(const QString& name, int pixels)
{
    const QString path = find(name, pixels);
    if (path.isEmpty() || pixels <= 0)
        return QImage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestIconFile)
        return QImage();
    QImageReader reader(&file, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAllocationLimit(kIconDecodeMegabytes);
    const QSize natural = reader.size();
    // An .svg of 16x16 asked for at 64 is rendered at 64x64, a .png of 16x16 stays as it is, and a
    // .png of 256x128 becomes 64x32.
    const bool drawn = path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
    // A drawing is rendered at the size asked for; a picture only ever made smaller.
    if (natural.isValid() && !natural.isEmpty() && (drawn || natural.width() > pixels || natural.height() > pixels))
        reader.setScaledSize(natural.scaled(pixels, pixels, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace tirn
