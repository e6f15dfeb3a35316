#include "platform/linux/DesktopEntries.h"

#include "base/Localization.h"
#include "platform/linux/IconThemeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

#include <algorithm>
#include <memory>
#include <tuple>

#include <gio/gdesktopappinfo.h>

namespace tirn {

namespace {

constexpr qint64 kLargestDesktopFile = 1024 * 1024;
// How far below an applications folder, and how many files in all, the menus' list looks: a
// folder linked into itself, or one full of files, ends the walk rather than hold it.
constexpr int kDeepestApplicationFolder = 6;
constexpr int kMostDesktopFiles = 20000;
// The name a Canadian French interface asks a desktop file for; GLib falls back to "fr".
const char* const kFrenchLocale = "fr_CA";

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct KeyFileRelease {
    void operator()(GKeyFile* keys) const { g_key_file_unref(keys); }
};

QString takeText(gchar* text)
{
    QString out = QString::fromUtf8(text);
    g_free(text);
    return out;
}

// The entry of a desktop file GLib has found, read again with every translation kept.
std::optional<DesktopEntry> readInstalled(GDesktopAppInfo* info)
{
    const char* id = g_app_info_get_id(G_APP_INFO(info));
    const char* path = g_desktop_app_info_get_filename(info);
    if (!id || !path)
        return std::nullopt;
    QFile file(QFile::decodeName(path));
    if (file.size() > kLargestDesktopFile || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString shortID = QString::fromUtf8(id);
    if (shortID.endsWith(QLatin1String(".desktop")))
        shortID.chop(8);
    return DesktopEntries::parse(file.readAll(), shortID);
}

// The desktop files below `folder`, under the ids their places give them ("kde/kate.desktop":
// "kde-kate"), in name order, a folder's files before its sub-folders'.
void collectDesktopFiles(const QString& folder, const QString& prefix, int depth, QList<QPair<QString, QString>>& into)
{
    const QDir dir(folder);
    for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
        if (into.size() >= kMostDesktopFiles)
            return;
        QString id = prefix + file.fileName();
        id.chop(8);
        // A name that is not UTF-8 gives no id the desktop could find again.
        if (!id.contains(QChar::ReplacementCharacter))
            into.append({id, file.filePath()});
    }
    if (depth >= kDeepestApplicationFolder)
        return;
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        collectDesktopFiles(dir.filePath(sub), prefix + sub + QLatin1Char('-'), depth + 1, into);
}

} // namespace

QString DesktopEntry::displayName() const
{
    if (Localization::isFrench() && !frenchName.isEmpty())
        return frenchName;
    return name.isEmpty() ? id : name;
}

std::optional<DesktopEntry> DesktopEntries::parse(const QByteArray& contents, const QString& id)
{
    const std::unique_ptr<GKeyFile, KeyFileRelease> keys(g_key_file_new());
    // Every translation is kept, not only the process locale's: the interface has its own.
    if (!g_key_file_load_from_data(keys.get(), contents.constData(), gsize(contents.size()),
                                   G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
        return std::nullopt;
    const std::unique_ptr<GDesktopAppInfo, GObjectRelease> info(g_desktop_app_info_new_from_keyfile(keys.get()));
    if (!info || g_desktop_app_info_get_is_hidden(info.get()))
        return std::nullopt;
    DesktopEntry entry;
    entry.id = id;
    // "C" asks for the untranslated name.
    entry.name = takeText(
        g_key_file_get_locale_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME, "C", nullptr));
    if (gchar* locale = g_key_file_get_locale_for_key(keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME,
                                                      kFrenchLocale)) {
        g_free(locale);
        entry.frenchName = takeText(g_key_file_get_locale_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP,
                                                                 G_KEY_FILE_DESKTOP_KEY_NAME, kFrenchLocale, nullptr));
    }
    entry.icon = takeText(g_desktop_app_info_get_string(info.get(), G_KEY_FILE_DESKTOP_KEY_ICON));
    entry.startupWMClass = QString::fromUtf8(g_desktop_app_info_get_startup_wm_class(info.get()));
    entry.shown = g_app_info_should_show(G_APP_INFO(info.get()));
    return entry;
}

const DesktopEntries& DesktopEntries::shared()
{
    static const DesktopEntries entries;
    return entries;
}

QStringList DesktopEntries::applicationFolders() const
{
    QStringList folders{QFile::decodeName(g_get_user_data_dir()) + QStringLiteral("/applications")};
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir)
        folders.append(QFile::decodeName(*dir) + QStringLiteral("/applications"));
    return folders;
}

QList<DesktopEntry> DesktopEntries::menuApplications() const
{
    QList<QPair<QString, QString>> files;
    for (const QString& folder : applicationFolders())
        collectDesktopFiles(folder, QString(), 0, files);
    QSet<QString> taken;
    QList<DesktopEntry> shown;
    for (const auto& [id, path] : files) {
        // The first folder's file wins its id, even one that hides the application or that
        // cannot be read: the later ones are not the desktop's.
        if (taken.contains(id))
            continue;
        taken.insert(id);
        QFile file(path);
        if (file.size() > kLargestDesktopFile || !file.open(QIODevice::ReadOnly))
            continue;
        const std::optional<DesktopEntry> entry = parse(file.readAll(), id);
        if (entry && entry->shown)
            shown.append(*entry);
    }
    return shown;
}

std::vector<QImage> DesktopEntries::iconImages(const QStringList& icons, const QString& theme, int pixels) const
{
    IconThemeFiles themes(theme);
    std::vector<QImage> images;
    images.reserve(size_t(icons.size()));
    for (const QString& icon : icons)
        images.push_back(themes.image(icon, pixels));
    return images;
}

void DesktopEntries::load() const
{
    const QStringList folders = applicationFolders();
    const auto folderRank = [&folders](const QString& path) {
        qsizetype rank = 0;
        while (rank < folders.size() && !path.startsWith(folders.at(rank) + QLatin1Char('/')))
            ++rank;
        return rank;
    };
    struct Found {
        qsizetype rank;
        DesktopEntry entry;
    };
    QList<Found> found;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data))
            continue;
        auto* info = G_DESKTOP_APP_INFO(item->data);
        if (auto entry = readInstalled(info))
            found.append({folderRank(QFile::decodeName(g_desktop_app_info_get_filename(info))), *entry});
    }
    g_list_free_full(all, g_object_unref);
    // Where two entries claim the same windows: the one shown on this desktop, then the user's
    // folder's, then the first id, so that the same files always give the same answer.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::make_tuple(!a.entry.shown, a.rank, a.entry.id)
            < std::make_tuple(!b.entry.shown, b.rank, b.entry.id);
    });
    for (const Found& f : found) {
        const QString& id = f.entry.id;
        m_entries.insert(id, f.entry);
        const QString wmClass = f.entry.startupWMClass.toLower();
        if (!wmClass.isEmpty() && !m_byWMClass.contains(wmClass))
            m_byWMClass.insert(wmClass, id);
        if (!m_byLowerID.contains(id.toLower()))
            m_byLowerID.insert(id.toLower(), id);
    }
}

std::optional<DesktopEntry> DesktopEntries::entry(const QString& id) const
{
    std::call_once(m_loaded, [this] { load(); });
    const auto it = m_entries.constFind(id);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> DesktopEntries::idForWindowClass(const QString& instance, const QString& windowClass) const
{
    std::call_once(m_loaded, [this] { load(); });
    for (const QString& name : {windowClass, instance}) {
        if (name.isEmpty())
            continue;
        const auto byClass = m_byWMClass.constFind(name.toLower());
        if (byClass != m_byWMClass.constEnd())
            return *byClass;
    }
    for (const QString& name : {windowClass, instance}) {
        if (name.isEmpty())
            continue;
        const auto byID = m_byLowerID.constFind(name.toLower());
        if (byID != m_byLowerID.constEnd())
            return *byID;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntries::entryForFile(const QString& path) const
{
    const QFileInfo file(path);
    if (!file.isFile() || file.size() > kLargestDesktopFile)
        return std::nullopt;
    // GLib names a file by its place below an applications folder, or by its bare file name
    // when it lies elsewhere: the id counts only when GLib finds this very file under it.
    const std::unique_ptr<GDesktopAppInfo, GObjectRelease> picked(
        g_desktop_app_info_new_from_filename(QFile::encodeName(file.absoluteFilePath()).constData()));
    const char* id = picked ? g_app_info_get_id(G_APP_INFO(picked.get())) : nullptr;
    if (!id)
        return std::nullopt;
    const std::unique_ptr<GDesktopAppInfo, GObjectRelease> installed(g_desktop_app_info_new(id));
    if (!installed
        || QFileInfo(QFile::decodeName(g_desktop_app_info_get_filename(installed.get()))).canonicalFilePath()
            != file.canonicalFilePath())
        return std::nullopt;
    return readInstalled(installed.get());
}

} // namespace tirn
