#include "ui/common/FixedFileIcons.h"

#include "base/LocalFileNames.h"
#include "base/Localization.h"

#include <QFileIconProvider>
#include <QFileInfo>

namespace tirn {

FixedFileIcons::FixedFileIcons() : m_folder(L("Dossier")), m_file(L("Fichier")), m_fileWithSuffix(L("Fichier %@"))
{
    // The style's icons, taken once here on the main thread.
    const QFileIconProvider style;
    for (size_t type = 0; type < m_icons.size(); ++type)
        m_icons[type] = style.icon(IconType(type));
}

QIcon FixedFileIcons::icon(IconType type) const
{
    return size_t(type) < m_icons.size() ? m_icons[type] : m_icons[File];
}

QIcon FixedFileIcons::icon(const QFileInfo& info) const
{
    // What the listing read of the file already says whether it is a folder.
    return m_icons[info.isDir() ? Folder : File];
}

QString FixedFileIcons::type(const QFileInfo& info) const
{
    return kind(info.fileName(), info.isDir());
}

QString FixedFileIcons::kind(const QString& name, bool folder) const
{
    if (folder)
        return m_folder;
    // As QFileInfo::suffix: what follows the last dot, a name that begins with its only dot having none.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot > 0 ? LocalFileNames::shown(name.mid(dot + 1)) : QString();
    return suffix.isEmpty() ? m_file : QString(m_fileWithSuffix).replace(QLatin1String("%@"), suffix.toUpper());
}

} // namespace tirn
