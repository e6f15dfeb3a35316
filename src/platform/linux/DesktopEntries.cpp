#include "platform/linux/DesktopEntries.h"

#include "base/Localization.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>

namespace tirn {

namespace {

QString unescape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out.append(c);
            continue;
        }
        const QChar n = value.at(++i);
        if (n == QLatin1Char('s'))
            out.append(QLatin1Char(' '));
        else if (n == QLatin1Char('n'))
            out.append(QLatin1Char('\n'));
        else if (n == QLatin1Char('t'))
            out.append(QLatin1Char('\t'));
        else if (n == QLatin1Char('r'))
            out.append(QLatin1Char('\r'));
        else
            out.append(n);
    }
    return out;
}

} // namespace

QString DesktopEntry::displayName() const
{
    if (Localization::isFrench()) {
        for (const QString& locale : {QStringLiteral("fr_CA"), QStringLiteral("fr")}) {
            const QString n = localizedNames.value(locale);
            if (!n.isEmpty())
                return n;
        }
    }
    return name.isEmpty() ? id : name;
}

std::optional<DesktopEntry> DesktopEntries::parse(const QByteArray& contents, const QString& id)
{
    DesktopEntry entry;
    entry.id = id;
    bool inMainGroup = false;
    bool isApplication = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescape(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("Type"))
            isApplication = value == QLatin1String("Application");
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return std::nullopt;
        else if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key.startsWith(QLatin1String("Name[")) && key.endsWith(QLatin1Char(']')))
            entry.localizedNames.insert(key.mid(5, key.size() - 6), value);
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
    }
    if (!isApplication)
        return std::nullopt;
    return entry;
}

DesktopEntries::DesktopEntries(const QStringList& dataDirs)
{
    for (const QString& dataDir : dataDirs) {
        const QDir base(dataDir + QStringLiteral("/applications"));
        if (!base.exists())
            continue;
        QDirIterator it(base.path(), {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = base.relativeFilePath(path);
            id.chop(8); // ".desktop"
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (m_entries.contains(id))
                continue; // an earlier folder takes precedence, even when its file is hidden
            QFile f(path);
            if (f.size() > 1024 * 1024 || !f.open(QIODevice::ReadOnly))
                continue;
            const auto entry = parse(f.readAll(), id);
            m_entries.insert(id, entry.value_or(DesktopEntry{}));
            if (!entry)
                continue;
            if (!entry->startupWMClass.isEmpty() && !m_byWMClass.contains(entry->startupWMClass.toLower()))
                m_byWMClass.insert(entry->startupWMClass.toLower(), id);
            if (!m_byLowerID.contains(id.toLower()))
                m_byLowerID.insert(id.toLower(), id);
        }
    }
    // Ids held back by a hidden file stay reserved, but name no application.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->id.isEmpty())
            it = m_entries.erase(it);
        else
            ++it;
    }
}

QStringList DesktopEntries::standardDataDirs()
{
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs.append(home);
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : system.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs.append(d);
    return dirs;
}

const DesktopEntries& DesktopEntries::shared()
{
    static const DesktopEntries entries(standardDataDirs());
    return entries;
}

std::optional<DesktopEntry> DesktopEntries::entry(const QString& id) const
{
    const auto it = m_entries.constFind(id);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> DesktopEntries::idForWindowClass(const QString& instance, const QString& windowClass) const
{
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
        if (byID != m_byLowerID.constEnd() && m_entries.contains(*byID))
            return *byID;
    }
    return std::nullopt;
}

} // namespace tirn
