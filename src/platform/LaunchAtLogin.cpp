#include "platform/LaunchAtLogin.h"

#include "base/AppPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tirn {

namespace {

// A path with a space or a character the entry format reserves must be quoted, and inside
// the quotes these four escaped, or the session would run something else.
QString quotedArgument(const QString& program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (const QChar c : program)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return program;
    QString escaped;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

QString LaunchAtLogin::entryPath() { return AppPaths::configHome() + QStringLiteral("/autostart/tirn.desktop"); }

bool LaunchAtLogin::isEnabled() { return QFileInfo::exists(entryPath()); }

QString LaunchAtLogin::entryText(const QString& program)
{
    // "%" starts a field code in Exec: a literal one is doubled.
    QString exec = quotedArgument(program);
    exec.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // A backslash inside a value is itself escaped in the file.
    exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tirn\n"
                          "Comment=Dictée vocale\n"
                          "Exec=%1\n"
                          "Icon=tirn\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec);
}

bool LaunchAtLogin::setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!AppPaths::ensureDir(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(entryText(QCoreApplication::applicationFilePath()).toUtf8());
    return file.commit();
}

} // namespace tirn
