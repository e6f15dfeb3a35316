/*
 * Finds a name for the device the program runs on. The hardware identifier is tried against a
 * model table first; when that only gives the identifier back, the computer's own name is used,
 * taken from the machine-info file or else the host name. That own name is cached behind a mutex,
 * together with the two sources that tests may replace. Replacing either source drops the cached
 * name, so the next call reads again.
 */
#include "base/DeviceModel.h"

#include <QFile>
#include <QHash>
#include <QSysInfo>

#include <mutex>

#include <sys/utsname.h>

namespace tirn {

namespace {

// The mutex guards the fields below it; an empty machineInfoPath or an unset hostName stands for
// the system's own.
struct NameSources {
    std::mutex mutex;
    QString machineInfoPath;
    std::optional<QString> hostName;
    std::optional<QString> computerName; // read once, until a test replaces a source
};

NameSources& sources()
{
    static NameSources s;
    return s;
}

// One value of an environment-style file: quoted with ' (taken as it is), or with " or bare
// (backslash escapes).
QString unquoted(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
        return text.mid(1, text.size() - 2);
    // A lone quote fails the size test and is taken as bare text.
    const bool quoted = text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'));
    const QString body = quoted ? text.mid(1, text.size() - 2) : text;
    QString value;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        // The backslash is dropped and the next character taken as it is: "Lab \"B\"" gives Lab
        // "B". A backslash at the very end has nothing to escape and stays.
        if (c == QLatin1Char('\\') && i + 1 < body.size()) {
            value += body.at(++i);
            continue;
        }
        value += c;
    }
    return value;
}

// An unreadable file, a missing entry and an empty value give the same empty string, which sends
// computerName() on to the host name.
QString prettyHostName(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A few lines; a file far larger than that is not one.
    const QByteArray bytes = file.read(64 * 1024);
    const QString prefix = QStringLiteral("PRETTY_HOSTNAME=");
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(prefix))
            return unquoted(trimmed.mid(prefix.size())).trimmed();
    }
    return {};
}

} // namespace

namespace device_model_testing {
void setMachineInfoPath(const QString& path)
{
    // One lock covers the change and the reset, so computerName() cannot cache a name from the old
    // source in between.
    std::lock_guard lock(sources().mutex);
    sources().machineInfoPath = path;
    sources().computerName.reset();
}

void setHostName(std::optional<QString> name)
{
    std::lock_guard lock(sources().mutex);
    sources().hostName = std::move(name);
    sources().computerName.reset();
}
} // namespace device_model_testing

QString DeviceModel::identifier()
{
    const QByteArray simulated = qgetenv("SIMULATOR_MODEL_IDENTIFIER");
    if (!simulated.isEmpty())
        return QString::fromUtf8(simulated);
    struct utsname info {};
    if (::uname(&info) != 0)
        return {};
    return QString::fromUtf8(info.machine);
}

QString DeviceModel::computerName()
{
    NameSources& s = sources();
    std::lock_guard lock(s.mutex);
    // An empty name is cached too, since the optional then holds a value, so the sources are not
    // read again.
    if (!s.computerName) {
        const QString path = s.machineInfoPath.isEmpty() ? QStringLiteral("/etc/machine-info") : s.machineInfoPath;
        QString name = prettyHostName(path);
        if (name.isEmpty())
            name = s.hostName.value_or(QSysInfo::machineHostName()).trimmed();
        s.computerName = name;
    }
    return *s.computerName;
}

QString DeviceModel::marketingName()
{
    const QString id = identifier();
    // An unmatched identifier comes back unchanged: "x86_64" gives "x86_64", so the test below
    // moves on to the computer's name. An empty one gives the fallback phrase, which must not win
    // over that name, hence the emptiness test.
    const QString known = marketingName(id);
    // Phones and tablets are named by their model; a computer's machine type names no one.
    if (!id.isEmpty() && known != id)
        return known;
    const QString own = computerName();
    return own.isEmpty() ? known : own;
}

QString DeviceModel::marketingName(const QString& id)
{
    static const QHash<QString, QString> names = {
        {"iPhone13,1", "iPhone 12 mini"},    {"iPhone13,2", "iPhone 12"},         {"iPhone13,3", "iPhone 12 Pro"},
        {"iPhone13,4", "iPhone 12 Pro Max"}, {"iPhone14,4", "iPhone 13 mini"},    {"iPhone14,5", "iPhone 13"},
        {"iPhone14,2", "iPhone 13 Pro"},     {"iPhone14,3", "iPhone 13 Pro Max"}, {"iPhone14,7", "iPhone 14"},
        {"iPhone14,8", "iPhone 14 Plus"},    {"iPhone15,2", "iPhone 14 Pro"},     {"iPhone15,3", "iPhone 14 Pro Max"},
        {"iPhone15,4", "iPhone 15"},         {"iPhone15,5", "iPhone 15 Plus"},    {"iPhone16,1", "iPhone 15 Pro"},
        {"iPhone16,2", "iPhone 15 Pro Max"}, {"iPhone17,3", "iPhone 16"},         {"iPhone17,4", "iPhone 16 Plus"},
        {"iPhone17,1", "iPhone 16 Pro"},     {"iPhone17,2", "iPhone 16 Pro Max"}, {"iPhone17,5", "iPhone 16e"},
        {"iPad13,16", "iPad Air"},           {"iPad13,17", "iPad Air"},           {"iPad14,3", "iPad Pro 11\""},
        {"iPad14,4", "iPad Pro 11\""},       {"iPad14,5", "iPad Pro 12,9\""},     {"iPad14,6", "iPad Pro 12,9\""},
        {"iPad16,3", "iPad Pro 11\" (M4)"},  {"iPad16,4", "iPad Pro 11\" (M4)"},  {"iPad16,5", "iPad Pro 13\" (M4)"},
        {"iPad16,6", "iPad Pro 13\" (M4)"},
    };
    // The exact entry must come before the family prefixes: "iPhone13,1" gives "iPhone 12 mini",
    // while "iPhone99,1" is not in the table and gives "iPhone".
    const auto it = names.constFind(id);
    if (it != names.constEnd())
        return *it;
    if (id.startsWith(QLatin1String("iPhone")))
        return QStringLiteral("iPhone");
    if (id.startsWith(QLatin1String("iPad")))
        return QStringLiteral("iPad");
    if (id.startsWith(QLatin1String("iPod")))
        return QStringLiteral("iPod touch");
    if (!id.isEmpty())
        return id;
    return QStringLiteral("Cet appareil");
}

} // namespace tirn
