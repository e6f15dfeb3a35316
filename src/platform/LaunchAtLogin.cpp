#include "platform/LaunchAtLogin.h"

#include "base/AppPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>
#include <optional>

#include <glib.h>

namespace tirn {

namespace {

// The desktop entry the installation puts in the application menu (resources/tirn.desktop).
const char kInstalledEntry[] =
#include "TirnDesktopEntry.inc"
    ;

// A path of these characters alone is one word to every reader of the Exec key.
const QRegularExpression kPlainPath(QStringLiteral("^[A-Za-z0-9/._+-]+$"));

struct KeyFileOwner {
    void operator()(GKeyFile* keys) const { g_key_file_unref(keys); }
};

const char kEntryName[] = "tirn.desktop";

// The folders the session looks in for autostart entries, the first one that holds an entry
// of a name deciding for it.
QStringList autostartFolders()
{
    QStringList folders{AppPaths::configHome() + QStringLiteral("/autostart")};
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.append(dir + QStringLiteral("/autostart"));
    return folders;
}

// The entry that decides, read whole; nothing when no folder holds one.
std::optional<QByteArray> decidingEntry()
{
    for (const QString& folder : autostartFolders()) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(kEntryName));
        if (!file.exists())
            continue;
        // An entry that cannot be read starts nothing, and hides the ones after it.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    return std::nullopt;
}

QStringList stringList(GKeyFile* keys, const char* key)
{
    QStringList out;
    gchar** values = g_key_file_get_string_list(keys, G_KEY_FILE_DESKTOP_GROUP, key, nullptr, nullptr);
    for (gchar** value = values; value && *value; ++value)
        out.append(QString::fromUtf8(*value));
    g_strfreev(values);
    return out;
}

// A key's truth value; nothing when the key is absent or holds no truth value.
std::optional<bool> truth(GKeyFile* keys, const char* key)
{
    GError* error = nullptr;
    const gboolean value = g_key_file_get_boolean(keys, G_KEY_FILE_DESKTOP_GROUP, key, &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    return value != FALSE;
}

bool shares(const QStringList& a, const QStringList& b)
{
    for (const QString& name : a)
        if (b.contains(name, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

QString LaunchAtLogin::entryPath()
{
    return AppPaths::configHome() + QStringLiteral("/autostart/tirn.desktop");
}

bool LaunchAtLogin::isEnabled()
{
    const std::optional<QByteArray> entry = decidingEntry();
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return entry && entryStarts(*entry, desktops);
}

bool LaunchAtLogin::entryStarts(const QByteArray& text, const QStringList& currentDesktops)
{
    const std::unique_ptr<GKeyFile, KeyFileOwner> keys(g_key_file_new());
    if (!g_key_file_load_from_data(keys.get(), text.constData(), gsize(text.size()), G_KEY_FILE_NONE, nullptr)
        || !g_key_file_has_group(keys.get(), G_KEY_FILE_DESKTOP_GROUP))
        return false;
    // "Hidden" is the entry deleted; the switch in the desktop's list of startup programs.
    if (truth(keys.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN) == true
        || truth(keys.get(), "X-GNOME-Autostart-enabled") == false)
        return false;
    const QStringList only = stringList(keys.get(), G_KEY_FILE_DESKTOP_KEY_ONLY_SHOW_IN);
    if (!only.isEmpty() && !shares(only, currentDesktops))
        return false;
    if (shares(stringList(keys.get(), G_KEY_FILE_DESKTOP_KEY_NOT_SHOW_IN), currentDesktops))
        return false;
    gchar* tryExec =
        g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr);
    const QString program = QString::fromUtf8(tryExec);
    g_free(tryExec);
    return program.isEmpty() || !QStandardPaths::findExecutable(program).isEmpty()
        || (QFileInfo(program).isAbsolute() && QFileInfo(program).isExecutable());
}

QString LaunchAtLogin::entryText(const QString& program)
{
    const std::unique_ptr<GKeyFile, KeyFileOwner> keys(g_key_file_new());
    if (!g_key_file_load_from_data(keys.get(), kInstalledEntry, gsize(sizeof kInstalledEntry - 1),
                                   GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), nullptr))
        return {};
    // The path as one shell word, whatever it holds; a literal "%" is doubled, or it would
    // start a field code. GLib then writes the value with the file format's own escapes. An
    // ordinary path stays bare, as readers that know only double quotes expect.
    QByteArray exec = QFile::encodeName(program);
    if (!kPlainPath.match(program).hasMatch()) {
        gchar* quoted = g_shell_quote(exec.constData());
        exec = quoted;
        g_free(quoted);
    }
    exec.replace("%", "%%");
    g_key_file_set_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.constData());
    g_key_file_remove_key(keys.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr);
    g_key_file_set_boolean(keys.get(), G_KEY_FILE_DESKTOP_GROUP, "X-GNOME-Autostart-enabled", TRUE);
    gchar* text = g_key_file_to_data(keys.get(), nullptr, nullptr);
    const QString out = QString::fromUtf8(text);
    g_free(text);
    return out;
}

bool LaunchAtLogin::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return false;
        // An entry of the system's that would start Tirn is hidden by one of the user's.
        if (!isEnabled())
            return true;
    }
    if (!AppPaths::ensureDir(QFileInfo(path).absolutePath()))
        return false;
    const QString text = enabled ? entryText(QCoreApplication::applicationFilePath())
                                 : QStringLiteral("[Desktop Entry]\nType=Application\nName=Tirn\nHidden=true\n");
    if (text.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace tirn
