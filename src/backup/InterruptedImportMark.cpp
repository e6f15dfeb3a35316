#include "backup/InterruptedImportMark.h"

#include "base/AppPaths.h"
#include "base/Localization.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace tirn {

namespace {

// A file's name, not a document: what is read back is cut there.
constexpr qint64 maxNameBytes = 1024;

} // namespace

QString InterruptedImportMark::path()
{
    return QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("import-in-progress"));
}

bool InterruptedImportMark::leave(const QString& fileName)
{
    if (!AppPaths::ensureDir(AppPaths::appSupportDir()))
        return false;
    QFile mark(path());
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray name = fileName.toUtf8().left(maxNameBytes);
    // On the disk before the store's transaction holds anything of the import: a power cut
    // during it leaves the mark too.
    return mark.write(name) == name.size() && mark.flush() && ::fdatasync(mark.handle()) == 0;
}

void InterruptedImportMark::remove()
{
    QFile::remove(path());
}

std::optional<QString> InterruptedImportMark::take()
{
    QFile mark(path());
    if (!mark.exists())
        return std::nullopt;
    QString name;
    if (mark.open(QIODevice::ReadOnly))
        name = QString::fromUtf8(mark.read(maxNameBytes)).trimmed();
    mark.close();
    mark.remove();
    return name;
}

QString InterruptedImportMark::title()
{
    return L("Importation interrompue");
}

QString InterruptedImportMark::message(const QString& fileName)
{
    if (fileName.isEmpty())
        return L("L'importation précédente a été interrompue par la fermeture de Tirn ; rien n'en a été importé.");
    return L("L'importation précédente (« %1 ») a été interrompue par la fermeture de Tirn ; rien n'en a été "
             "importé.")
        .arg(fileName);
}

} // namespace tirn
