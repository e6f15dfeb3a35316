#include "platform/LaunchAtLogin.h"

#include "base/AppPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <memory>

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

} // namespace

QString LaunchAtLogin::entryPath()
{
    return AppPaths::configHome() + QStringLiteral("/autostart/tirn.desktop");
}

bool LaunchAtLogin::isEnabled()
{
    return QFileInfo::exists(entryPath());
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
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!AppPaths::ensureDir(QFileInfo(path).absolutePath()))
        return false;
    const QString text = entryText(QCoreApplication::applicationFilePath());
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
